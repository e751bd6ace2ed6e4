#pragma once

#include <QByteArray>
#include <QCoro/QCoroFwd>
#include <QHash>
#include <QString>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <utility>
#include <variant>
#include <vector>

struct ChannelValue;

using ChannelList = std::vector<ChannelValue>;

// Text keys in insertion order; setting an existing key replaces its value in place.
class ChannelMap {
public:
    using Entry = std::pair<QString, ChannelValue>;

    ChannelMap() = default;
    ChannelMap(std::initializer_list<Entry> entries);

    void set(const QString& key, ChannelValue value);
    const ChannelValue* find(const QString& key) const;
    qsizetype size() const;
    bool isEmpty() const;
    std::vector<Entry>::const_iterator begin() const;
    std::vector<Entry>::const_iterator end() const;

    // Defined below, once ChannelValue is complete (clang checks the pair at the default).
    friend bool operator==(const ChannelMap& a, const ChannelMap& b);

private:
    std::vector<Entry> entries_;
};

// A value crossing a native channel. A float64 array stays a vector of doubles and never turns
// into a list of numbers.
struct ChannelValue {
    using Variant = std::variant<std::monostate, bool, int64_t, double, QString, QByteArray,
                                 std::vector<double>, ChannelList, ChannelMap>;
    Variant value;

    ChannelValue() = default;
    ChannelValue(std::nullptr_t) {}
    ChannelValue(bool b)
        : value(b) {}
    ChannelValue(int i)
        : value(int64_t(i)) {}
    ChannelValue(int64_t i)
        : value(i) {}
    ChannelValue(double d)
        : value(d) {}
    ChannelValue(QString s)
        : value(std::move(s)) {}
    ChannelValue(const char* s)
        : value(QString::fromUtf8(s)) {}
    ChannelValue(QByteArray b)
        : value(std::move(b)) {}
    ChannelValue(std::vector<double> f)
        : value(std::move(f)) {}
    ChannelValue(ChannelList l)
        : value(std::move(l)) {}
    ChannelValue(ChannelMap m)
        : value(std::move(m)) {}

    bool isNull() const { return std::holds_alternative<std::monostate>(value); }
    template <typename T> const T* get() const { return std::get_if<T>(&value); }

    friend bool operator==(const ChannelValue&, const ChannelValue&) = default;
};

inline bool operator==(const ChannelMap& a, const ChannelMap& b) {
    return a.entries_ == b.entries_;
}
inline qsizetype ChannelMap::size() const {
    return qsizetype(entries_.size());
}
inline bool ChannelMap::isEmpty() const {
    return entries_.empty();
}
inline std::vector<ChannelMap::Entry>::const_iterator ChannelMap::begin() const {
    return entries_.begin();
}
inline std::vector<ChannelMap::Entry>::const_iterator ChannelMap::end() const {
    return entries_.end();
}

// Every failure of a channel call: call sites catch this one type and carry on.
class ChannelFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Nothing is registered for the channel.
class ChannelMissing : public ChannelFailure {
public:
    ChannelMissing(QString channel, QString method);
    const QString& channel() const { return channel_; }
    const QString& method() const { return method_; }

private:
    QString channel_;
    QString method_;
};

// The handler ran and failed.
class ChannelError : public ChannelFailure {
public:
    ChannelError(QString code, QString message);
    const QString& code() const { return code_; }
    const QString& message() const { return message_; }

private:
    QString code_;
    QString message_;
};

using ChannelHandler = std::function<QCoro::Task<ChannelValue>(QString method, ChannelValue args)>;

// Method channels between the app and the native side, keyed by channel name
// ("tambrisol/secure", ...). Used from the app's event-loop thread.
class NativeChannels {
public:
    NativeChannels();
    ~NativeChannels();

    // App -> native. Replacing a handler is allowed.
    void registerHandler(const QString& channel, ChannelHandler handler);
    // Fails with ChannelMissing when no handler is registered and with ChannelError when the
    // handler fails; a handler's other exceptions are turned into a ChannelError with its type.
    QCoro::Task<ChannelValue> invoke(QString channel, QString method, ChannelValue args = {});

    // Native -> app (callback faces), same rules.
    void setAppHandler(const QString& channel, ChannelHandler handler);
    QCoro::Task<ChannelValue> invokeApp(QString channel, QString method, ChannelValue args = {});

    // The one registry of the process; it starts empty and the host's plugins fill it.
    static NativeChannels& instance();

private:
    QHash<QString, ChannelHandler> native_;
    QHash<QString, ChannelHandler> app_;
};
