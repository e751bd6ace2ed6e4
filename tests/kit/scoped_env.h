#pragma once

#include <QByteArray>
#include <optional>

namespace kit {

struct Unset {};
inline constexpr Unset unset{};

// Sets or unsets one environment variable and restores it, present-but-empty included, on
// destruction. For TZ it also re-reads the zone (tzset) both ways, or the C library keeps
// converting with the zone it cached.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const QByteArray& value);
    ScopedEnv(const char* name, const char* value);
    ScopedEnv(const char* name, Unset);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    explicit ScopedEnv(const char* name);
    void apply(const std::optional<QByteArray>& value);

    QByteArray name_;
    std::optional<QByteArray> previous_;
};

} // namespace kit
