/*
 * Turns five buttons into one decision code: each handler stores its own value in m_nResult, then
 * closes the dialog through the base class. Since every button closes it the same way, the caller
 * learns the choice from m_nResult alone.
 */
#include "engine/ConfirmDlg.h"
#include "DataExchange.h"
#include "res/resource.h"

BEGIN_MESSAGE_MAP(CConfirmDlg, CDialog)
    ON_BN_CLICKED(IDC_NEXT, OnNext)
    ON_BN_CLICKED(IDC_REPLACE_ONE, OnReplace)
    ON_BN_CLICKED(IDC_REPLACE_ALL, OnReplaceAll)
    ON_BN_CLICKED(IDC_CANCEL_ONE, OnCancel)
    ON_BN_CLICKED(IDC_CANCEL_ALL, OnCancelAll)
END_MESSAGE_MAP()

CConfirmDlg::CConfirmDlg(CWnd* pParent) : CDialog(IDD_CONFIRM, pParent), m_nResult(DECISION_NEXT)
{
}

CConfirmDlg::~CConfirmDlg()
{
}

void CConfirmDlg::DoDataExchange(CDataExchange* pDX)
{
    DDX_Text(pDX, IDC_FILE, m_strFile);
    DDX_Text(pDX, IDC_FIND, m_strFindContext);
    DDX_Text(pDX, IDC_REPLACE, m_strReplaceContext);
}

void CConfirmDlg::OnNext()
{
    m_nResult = DECISION_NEXT;
    CDialog::OnCancel();
}

void CConfirmDlg::OnReplace()
{
    m_nResult = DECISION_REPLACE;
    CDialog::OnCancel();
}

void CConfirmDlg::OnReplaceAll()
{
    m_nResult = DECISION_REPLACE_ALL;
    CDialog::OnCancel();
}

void CConfirmDlg::OnCancel()
{
    m_nResult = DECISION_CANCEL;
    // Named with its class, since a plain OnCancel() here would call itself without end.
    CDialog::OnCancel();
}

void CConfirmDlg::OnCancelAll()
{
    m_nResult = DECISION_CANCEL_ALL;
    CDialog::OnCancel();
}
