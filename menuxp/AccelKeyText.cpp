#include "AccelKeyText.h"

void CAccelKeyText::Describe(CString& strKey) const
{
    strKey.Empty();
    if (!m_pAccel)
        return;
    if (m_pAccel->fVirt & FCONTROL)
        strKey += "Ctrl+";
    if (m_pAccel->fVirt & FSHIFT)
        strKey += "Shift+";
    if (m_pAccel->fVirt & FALT)
        strKey += "Alt+";
    if (m_pAccel->fVirt & FVIRTKEY) {
        const UINT nScan = ::MapVirtualKeyA(m_pAccel->key, MAPVK_VK_TO_VSC);
        char szName[64] = "";
        // The extended-key bit stays clear: the name is that of the key's non-extended twin.
        ::GetKeyNameTextA(static_cast<LONG>(nScan << 16), szName, sizeof szName);
        strKey += szName;
    } else if (m_pAccel->key != VK_ESCAPE) {
        strKey += static_cast<char>(m_pAccel->key & 0xFF);
    }
}
