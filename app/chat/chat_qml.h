#pragma once

// The conversation's QML types (swipe gestures, animated emoji) and the media types it uses
// (the screen-capture wrapper). Safe to call more than once.
void registerChatQml();
