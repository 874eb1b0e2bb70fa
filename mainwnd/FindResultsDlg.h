// CFindResultsDlg: the window "查找结果", every occurrence a search-only run found, one line each; modeless,
// owned by the main dialog, sized at will and opened where it was last.
#pragma once
#include "Dialog.h"
#include "Font.h"
#include "ListCtrl.h"
#include "engine/found/OccurrenceStore.h"
#include <memory>
#include <string>

class CFindResultsDlg : public CDialog {
public:
    CFindResultsDlg();
    ~CFindResultsDlg() override;

    enum { COLUMN_NUMBER, COLUMN_FILE, COLUMN_LINE, COLUMN_TEXT, COLUMN_REPLACEMENT };
    // The occurrence's colour in a line that is not selected.
    enum : COLORREF { MARK_COLOR = RGB(0xC0, 0x00, 0x00) };

    // Shows the occurrences, making the window if it is not there, or showing them in it if it is.
    BOOL ShowResults(CWnd* pOwner, std::shared_ptr<const COccurrenceStore> pStore);
    // Closes the window if it is there.
    void Close();

    CListCtrl m_listResults;

    static const wchar_t PLACE_SETTING[];

protected:
    BOOL OnInitDialog() override;
    // Enter, where the dialog manager sees it first: the focused line's file opens.
    void OnOK() override;
    // Esc and the close box.
    void OnCancel() override;
    // The program Windows associates with the file opens it.
    virtual void OpenFile(const std::wstring& strPath);

    LRESULT OnSize(WPARAM wParam, LPARAM lParam);
    LRESULT OnGetMinMaxInfo(WPARAM wParam, LPARAM lParam);
    void OnDestroy();
    void OnGetDispInfo(NMHDR* pNMHDR, LRESULT* pResult);
    void OnCustomDraw(NMHDR* pNMHDR, LRESULT* pResult);
    void OnDblclk(NMHDR* pNMHDR, LRESULT* pResult);
    void OnReturn(NMHDR* pNMHDR, LRESULT* pResult);
    void OnKeydown(NMHDR* pNMHDR, LRESULT* pResult);

    DECLARE_MESSAGE_MAP()

private:
    void Fill();
    void Layout();
    // Where the window was last, or beside its owner.
    void Place(CWnd* pOwner);
    void OpenItem(int nItem);
    // The selected lines as text on the clipboard, a tab between cells.
    void CopySelection();
    std::wstring CellText(int nItem, int nColumn) const;
    std::wstring CellText(const COccurrenceStore::COccurrence& o, int nItem, int nColumn) const;
    void DrawText(const NMLVCUSTOMDRAW& cd);

    std::shared_ptr<const COccurrenceStore> m_pStore;
    CFont m_fontMark;
    int m_nMargin = 0;     // the controls' distance from the window's edges, in pixels
    int m_nListTop = 0;
    int m_nNoteHeight = 0;
    SIZE m_minSize = {0, 0};
};
