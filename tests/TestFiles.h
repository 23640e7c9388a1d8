#pragma once

// Small helpers of the tests that look at real files: their bytes, their mode, and a umask set
// for a while.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <sys/stat.h>

namespace testfiles {

// The file's bytes; empty when it cannot be read.
inline QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The permission bits, or -1 when there is no such file.
inline int fileMode(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 07777);
}

// Sets the umask for its lifetime.
class Umask
{
public:
    explicit Umask(mode_t mask) : m_old(::umask(mask)) {}
    ~Umask() { ::umask(m_old); }
    Umask(const Umask&) = delete;
    Umask& operator=(const Umask&) = delete;

private:
    mode_t m_old;
};

} // namespace testfiles

using testfiles::fileMode;
using testfiles::readAll;
using testfiles::Umask;
