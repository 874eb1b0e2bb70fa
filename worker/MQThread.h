// CMQThread: the worker that idles while the main dialog exists, and the replace engine it carries.
#pragma once
#include "engine/ReplaceEngine.h"
#include "worker/MyUIThread.h"

class CMQThread : public CMyUIThread, public CReplaceEngine {
    DECLARE_DYNAMIC(CMQThread)
public:
    CMQThread();
    ~CMQThread() override;

    BOOL InitInstance() override;
    int ExitInstance() override;
    // Sleeps one step of STEP_MILLISECONDS.
    void Step() override;

    enum { STEP_MILLISECONDS = 50 };

protected:
    DECLARE_MESSAGE_MAP()
};
