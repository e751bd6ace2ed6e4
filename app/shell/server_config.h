#pragma once

#include <QString>

// The server addresses of this run, read once at start from `<app data>/servers.json`
// ({"v": 1, "identity": ..., ...}). Built-in defaults lie under ".invalid" so a build never reaches
// a real host by accident. Every address must be https, or http to a loopback host.
struct ServerConfig {
    QString identity = "https://identity.varnok.invalid";
    QString messaging = "https://messaging.varnok.invalid";
    QString media = "https://media.varnok.invalid";
    QString calls = "https://calls.varnok.invalid";
    QString download = "https://download.varnok.invalid";
    QString web = "https://web.varnok.invalid";
    // The service's second web address; invite links on it open too.
    QString webAlt = "https://web2.varnok.invalid";
    // "download_ca": a PEM certificate the update check alone trusts, for a local download site
    // over https to a loopback host; empty when none.
    QString downloadCa;
    // "push": the push service that wakes a hidden or closed app (https or wss, http or ws to a
    // loopback host); empty when none is named, and then nothing registers for wake-ups.
    QString push;

    // The defaults when the file is absent; the defaults and one debug line when it is unreadable
    // or names an address that is refused.
    static ServerConfig load(const QString& appData);
    static ServerConfig fromText(const QByteArray& text);

    friend bool operator==(const ServerConfig&, const ServerConfig&) = default;
};

bool acceptableServerAddress(const QString& address);
// The same for a WebSocket address: wss, or ws to a loopback host; https and http as above.
bool acceptableSocketAddress(const QString& address);
