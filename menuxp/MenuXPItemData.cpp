/*
 * Destroys the icon a menu item record owns when the record itself goes.
 */
#include "MenuXPItemData.h"

CMenuXPItemData::~CMenuXPItemData()
{
    if (m_hItemIcon)
        ::DestroyIcon(m_hItemIcon);
}
