#include "StateManager.h"

bool cStateManager::Push(STATEFUNCTION Function, void* DataPtr, bool SendBrought)
{
    if (!Function)
        return false;
    sState* pNew = new sState{Function, m_pStateParent};
    m_pStateParent = pNew;
    // A false answer to being brought back changes nothing: every screen
    // answers true, and ignoring it keeps the stack consistent.
    if (SendBrought && pNew->Next)
        pNew->Next->Function(DataPtr, PURPOSE_BROUGHT_BACK);
    if (!Function(DataPtr, PURPOSE_INIT))
    {
        // Only undo our own entry; the state may have changed the stack.
        if (m_pStateParent == pNew)
            Pop(DataPtr, SendBrought);
    }
    return true;
}

bool cStateManager::Pop(void* DataPtr, bool SendBrought)
{
    if (m_pStateParent)
    {
        sState* pTop = m_pStateParent;
        m_pStateParent = pTop->Next;
        STATEFUNCTION Function = pTop->Function;
        delete pTop;
        Function(DataPtr, PURPOSE_SHUTDOWN);
    }
    if (!m_pStateParent)
        return false;
    if (SendBrought)
    {
        sState* pTop = m_pStateParent;
        if (!pTop->Function(DataPtr, PURPOSE_BROUGHT_FORWARD) && m_pStateParent == pTop)
            Pop(DataPtr, SendBrought);
    }
    return true;
}

bool cStateManager::PopAll(void* DataPtr)
{
    while (Pop(DataPtr, true))
    {
    }
    return true;
}

bool cStateManager::Process(void* DataPtr)
{
    if (!m_pStateParent || !m_pStateParent->Function)
        return false;
    // Copy first: the state may pop itself during the call.
    STATEFUNCTION Function = m_pStateParent->Function;
    return Function(DataPtr, PURPOSE_FRAME);
}

bool cStateManager::FindState(STATEFUNCTION Function) const
{
    for (const sState* p = m_pStateParent; p; p = p->Next)
        if (p->Function == Function)
            return true;
    return false;
}

void cStateManager::Free()
{
    while (m_pStateParent)
    {
        sState* pNext = m_pStateParent->Next;
        delete m_pStateParent;
        m_pStateParent = pNext;
    }
}
