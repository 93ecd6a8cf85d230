#pragma once

// Shared by the fuzz targets: the input as text, and the report of a broken
// property, which libFuzzer records as a crash with its input.

#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace Fuzz {

inline QString text(const uint8_t *data, size_t size)
{
    return QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
}

[[noreturn]] inline void fail(const char *property, const QString &detail = {})
{
    std::fprintf(stderr, "fuzz: %s\n%s\n", property, detail.toUtf8().constData());
    std::abort();
}

inline void require(bool holds, const char *property, const QString &detail = {})
{
    if (!holds)
        fail(property, detail);
}

} // namespace Fuzz
