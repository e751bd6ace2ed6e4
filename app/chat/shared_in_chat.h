#pragma once

#include "chat/chat_types.h"

#include <QList>
#include <QString>
#include <iterator>

// Messages picked out of one chat's list by their positions. The list is shared with whoever
// handed it out, so a chat with thousands of shared items copies none of its messages.
class SharedMessages {
public:
    class const_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = ChatMessage;
        using difference_type = qsizetype;
        using pointer = const ChatMessage*;
        using reference = const ChatMessage&;

        const_iterator() = default;
        const_iterator(const QList<ChatMessage>* all, const qsizetype* at)
            : all_(all)
            , at_(at) {}
        reference operator*() const { return all_->at(*at_); }
        pointer operator->() const { return &all_->at(*at_); }
        reference operator[](difference_type n) const { return all_->at(at_[n]); }
        const_iterator& operator++() {
            ++at_;
            return *this;
        }
        const_iterator operator++(int) { return {all_, at_++}; }
        const_iterator& operator--() {
            --at_;
            return *this;
        }
        const_iterator operator--(int) { return {all_, at_--}; }
        const_iterator& operator+=(difference_type n) {
            at_ += n;
            return *this;
        }
        const_iterator& operator-=(difference_type n) {
            at_ -= n;
            return *this;
        }
        friend const_iterator operator+(const_iterator i, difference_type n) { return i += n; }
        friend const_iterator operator+(difference_type n, const_iterator i) { return i += n; }
        friend const_iterator operator-(const_iterator i, difference_type n) { return i -= n; }
        friend difference_type operator-(const const_iterator& a, const const_iterator& b) {
            return a.at_ - b.at_;
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) {
            return a.at_ == b.at_;
        }
        friend auto operator<=>(const const_iterator& a, const const_iterator& b) {
            return a.at_ <=> b.at_;
        }

    private:
        const QList<ChatMessage>* all_ = nullptr;
        const qsizetype* at_ = nullptr;
    };

    SharedMessages() = default;
    // Every message of the list, in its order.
    explicit SharedMessages(QList<ChatMessage> all);
    SharedMessages(QList<ChatMessage> all, QList<qsizetype> positions)
        : all_(std::move(all))
        , at_(std::move(positions)) {}

    qsizetype size() const { return at_.size(); }
    bool isEmpty() const { return at_.isEmpty(); }
    const ChatMessage& at(qsizetype i) const { return all_.at(at_.at(i)); }
    const ChatMessage& operator[](qsizetype i) const { return at(i); }
    const ChatMessage& first() const { return at(0); }
    const_iterator begin() const { return {&all_, at_.constData()}; }
    const_iterator end() const { return {&all_, at_.constData() + at_.size()}; }

private:
    QList<ChatMessage> all_;
    QList<qsizetype> at_;
};

// One web address found in the text of a message.
struct SharedLink {
    const ChatMessage& message;
    const QString& link;
};

// The web addresses of a chat's texts, each with the message it was found in.
class SharedLinks {
public:
    SharedLinks() = default;
    explicit SharedLinks(QList<ChatMessage> all)
        : all_(std::move(all)) {}

    void append(qsizetype position, QString link) { found_.append({position, std::move(link)}); }
    qsizetype size() const { return found_.size(); }
    bool isEmpty() const { return found_.isEmpty(); }
    SharedLink at(qsizetype i) const {
        const Found& f = found_.at(i);
        return {all_.at(f.position), f.link};
    }
    SharedLink operator[](qsizetype i) const { return at(i); }
    SharedLink first() const { return at(0); }

private:
    struct Found {
        qsizetype position;
        QString link;
    };
    QList<ChatMessage> all_;
    QList<Found> found_;
};

// What was shared in one chat, each list newest first.
struct SharedInChat {
    SharedMessages media; // pictures, GIFs, stickers and video notes
    SharedMessages files; // every other attachment except voice messages
    SharedLinks links;
    SharedMessages voice;
};

// Sorts a chat's messages (oldest first) into what was shared, skipping notices and deleted ones.
SharedInChat collectShared(const QList<ChatMessage>& oldestFirst);
