// The entry point: everything else lives in the application object.
#include "WinApp.h"

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE, LPSTR, int)
{
    CWinApp* pApp = CWinApp::GetApp();
    return pApp ? pApp->Start(hInstance) : 1;
}
