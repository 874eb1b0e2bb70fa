// The entry point and the one application object; everything else lives in the application object.
#include "app/MainApp.h"

CMainApp theApp;

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE, LPSTR, int)
{
    CWinApp* pApp = CWinApp::GetApp();
    return pApp ? pApp->Start(hInstance) : 1;
}
