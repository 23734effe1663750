// A flag set for a scope: the guard sets it and puts back the value it found,
// so nested guards leave it set until the outermost ends, also when an error
// leaves early. Header only, free of Qt; not thread-safe (one thread owns the
// flag).
#pragma once

namespace zembra::platform {

class ScopedFlag {
public:
    explicit ScopedFlag(bool& flag) : m_flag(flag), m_previous(flag) { m_flag = true; }
    ~ScopedFlag() { m_flag = m_previous; }
    ScopedFlag(const ScopedFlag&) = delete;
    ScopedFlag& operator=(const ScopedFlag&) = delete;

private:
    bool& m_flag;
    bool m_previous;
};

} // namespace zembra::platform
