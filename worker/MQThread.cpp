#include "worker/MQThread.h"

IMPLEMENT_DYNAMIC(CMQThread, CMyUIThread)

BEGIN_MESSAGE_MAP(CMQThread, CMyUIThread)
END_MESSAGE_MAP()

CMQThread::CMQThread()
{
}

CMQThread::~CMQThread()
{
}

BOOL CMQThread::InitInstance()
{
    return CMyUIThread::InitInstance();
}

int CMQThread::ExitInstance()
{
    return CMyUIThread::ExitInstance();
}

void CMQThread::Step()
{
    Sleep(STEP_MILLISECONDS);
}
