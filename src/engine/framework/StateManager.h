#ifndef TV_FRAMEWORK_STATEMANAGER_H
#define TV_FRAMEWORK_STATEMANAGER_H

typedef bool (*STATEFUNCTION)(void* DataPtr, short Purpose);

enum STATE_PURPOSE
{
    PURPOSE_INIT = 0,
    PURPOSE_FRAME = 1,
    PURPOSE_SHUTDOWN = 2,
    PURPOSE_GOTFOCUS = 3,  // for the screens; the stack never sends it
    PURPOSE_LOSTFOCUS = 4,  // for the screens; the stack never sends it
    PURPOSE_BROUGHT_FORWARD = 5,
    PURPOSE_BROUGHT_BACK = 6,
};

// A stack of screens, each a plain function of a data pointer and a purpose.
// Used by the main thread only, like the screens it runs.
class cStateManager
{
public:
    struct sState
    {
        STATEFUNCTION Function;
        sState* Next;  // the entry below
    };

    cStateManager() = default;
    ~cStateManager() { Free(); }
    cStateManager(const cStateManager&) = delete;
    cStateManager& operator=(const cStateManager&) = delete;

    bool Push(STATEFUNCTION Function, void* DataPtr, bool SendBrought);
    bool Pop(void* DataPtr, bool SendBrought);
    bool PopAll(void* DataPtr);
    bool Process(void* DataPtr);
    sState* GetTopState() { return m_pStateParent; }
    bool FindState(STATEFUNCTION Function) const;
    // Deletes every entry without calling any state.
    void Free();

private:
    sState* m_pStateParent = nullptr;  // top entry
};

#endif
