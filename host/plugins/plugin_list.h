#pragma once

// The platform plugins of both hosts: the name the app knows each by and its registration
// function, in the order of the names. Each host expands the list with its own registrar type,
// so the order cannot drift between them. Plain preprocessor text: no includes, no Qt.
#define VARNOK_PLUGINS(X)                                                                          \
    X("app_links", registerAppLinks)                                                               \
    X("audio_playback", registerAudioPlayback)                                                     \
    X("connectivity", registerConnectivity)                                                        \
    X("firebase_core", registerFirebaseCore)                                                       \
    X("host_secure_storage", registerHostSecureStorage)                                            \
    X("host_webrtc", registerHostWebrtc)                                                           \
    X("livekit_client", registerLivekitClient)                                                     \
    X("local_auth", registerLocalAuth)                                                             \
    X("passkeys", registerPasskeys)                                                                \
    X("record_audio", registerRecordAudio)                                                         \
    X("share_sheet", registerShareSheet)                                                           \
    X("url_launcher", registerUrlLauncher)                                                         \
    X("video_player", registerVideoPlayer)
