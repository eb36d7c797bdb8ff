#ifndef TV_SERVER_COMMANDQUEUE_H
#define TV_SERVER_COMMANDQUEUE_H

#include <deque>
#include <mutex>

#include "Commands.h"

// Parsed console and administrator commands waiting for the frame. The
// console thread appends, the main thread appends (administrators) and takes.
class cCommandQueue
{
public:
    void Push(const sCommand& Command)
    {
        std::lock_guard<std::mutex> Lock(m_Mutex);
        m_Queue.push_back(Command);
    }
    // Takes the front command; false when the queue is empty.
    bool Pop(sCommand& Command)
    {
        std::lock_guard<std::mutex> Lock(m_Mutex);
        if (m_Queue.empty())
            return false;
        Command = std::move(m_Queue.front());
        m_Queue.pop_front();
        return true;
    }
    size_t Size() const
    {
        std::lock_guard<std::mutex> Lock(m_Mutex);
        return m_Queue.size();
    }
    void Clear()
    {
        std::lock_guard<std::mutex> Lock(m_Mutex);
        m_Queue.clear();
    }

private:
    mutable std::mutex m_Mutex;  // guards m_Queue
    std::deque<sCommand> m_Queue;
};

extern cCommandQueue g_CommandList;

#endif
