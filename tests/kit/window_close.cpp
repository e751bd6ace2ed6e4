// kit_window_close <window id>: asks an X window to close the way a window manager's close button
// does, with a WM_DELETE_WINDOW message, so the program ends through its normal exit path.
// scripts/shot uses it in place of a Python script whose start alone costs a second under load.

#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>

namespace {

xcb_atom_t atomNamed(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2)
        return 2;
    char* end = nullptr;
    const unsigned long window = std::strtoul(argv[1], &end, 0);
    if (end == argv[1] || *end != '\0' || window == 0)
        return 2;
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return 1;
    }
    const xcb_atom_t protocols = atomNamed(c, "WM_PROTOCOLS");
    const xcb_atom_t deleteWindow = atomNamed(c, "WM_DELETE_WINDOW");
    int rc = 1;
    if (protocols != XCB_ATOM_NONE && deleteWindow != XCB_ATOM_NONE) {
        // The event is sent as 32 bytes whatever the struct's own size.
        char raw[32] = {};
        auto* event = reinterpret_cast<xcb_client_message_event_t*>(raw);
        event->response_type = XCB_CLIENT_MESSAGE;
        event->format = 32;
        event->window = static_cast<xcb_window_t>(window);
        event->type = protocols;
        event->data.data32[0] = deleteWindow;
        event->data.data32[1] = XCB_CURRENT_TIME;
        const xcb_void_cookie_t sent = xcb_send_event_checked(
            c, 0, static_cast<xcb_window_t>(window), XCB_EVENT_MASK_NO_EVENT, raw);
        xcb_generic_error_t* error = xcb_request_check(c, sent);
        rc = error ? 1 : 0;
        std::free(error);
    }
    xcb_disconnect(c);
    return rc;
}
