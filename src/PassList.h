#ifndef TV_WORLD_PASSLIST_H
#define TV_WORLD_PASSLIST_H

#include <algorithm>
#include <list>
#include <vector>

// The storage of a manager's objects, by value in the order added; objects
// keep their addresses while listed. A pass walks the objects listed when
// it begins. Scripts called in the pass may add or remove any object: a
// removed one leaves the list at once (look-ups no longer find it), but
// its storage lives until the pass ends and the pass skips it; an added
// one is first handled by the next pass.
template <class T>
class cPassList
{
public:
    using iterator = typename std::list<T>::iterator;

    std::list<T>& Items() { return m_Items; }
    const std::list<T>& Items() const { return m_Items; }

    // Drops the object at It (a listed one).
    void Erase(iterator It)
    {
        if (!m_InPass)
        {
            m_Items.erase(It);
            return;
        }
        T* pObject = &*It;
        std::replace(m_Pass.begin(), m_Pass.end(), pObject, static_cast<T*>(nullptr));
        m_Removed.splice(m_Removed.end(), m_Items, It);
    }
    iterator Find(const T* pObject)
    {
        for (iterator It = m_Items.begin(); It != m_Items.end(); ++It)
            if (&*It == pObject)
                return It;
        return m_Items.end();
    }

    // Calls Handle(Object, Index) for each object listed now and still
    // listed when its turn comes; Removed(Index) tells the handler whether
    // a script has removed its object meanwhile. A pass asked for inside a
    // pass does nothing.
    template <class F>
    void Pass(F Handle)
    {
        if (m_InPass)
            return;
        m_InPass = true;
        m_Pass.clear();
        for (T& Object : m_Items)
            m_Pass.push_back(&Object);
        for (size_t i = 0; i < m_Pass.size(); ++i)
            if (m_Pass[i])
                Handle(*m_Pass[i], i);
        m_Pass.clear();
        m_InPass = false;
        m_Removed.clear();
    }
    bool Removed(size_t Index) const { return m_Pass[Index] == nullptr; }

private:
    std::list<T> m_Items;   // the listed objects, in the order added
    std::list<T> m_Removed; // removed during the running pass; freed at its end
    std::vector<T*> m_Pass; // the running pass's objects; null once removed (kept for its capacity)
    bool m_InPass = false;
};

#endif
