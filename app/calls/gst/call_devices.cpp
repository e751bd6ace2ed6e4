#include "call_devices.h"

#include "platform/harness.h"

#include <QByteArray>
#include <QList>
#include <algorithm>
#include <gst/gst.h>

namespace calls::gst {

struct CallDevices::Found {
    QList<GstDevice*> microphones;
    QList<GstDevice*> cameras;
    // By route id.
    QList<std::pair<QString, GstDevice*>> outputs;
    ~Found() {
        for (GstDevice* d : microphones)
            gst_object_unref(d);
        for (GstDevice* d : cameras)
            gst_object_unref(d);
        for (auto& [id, d] : outputs)
            gst_object_unref(d);
    }
};

namespace {

QString propertyText(GstDevice* device, const char* name) {
    GstStructure* props = gst_device_get_properties(device);
    if (!props)
        return {};
    const gchar* value = gst_structure_get_string(props, name);
    const QString out = value ? QString::fromUtf8(value) : QString();
    gst_structure_free(props);
    return out;
}

bool frontFacing(GstDevice* camera) {
    // V4L2 and libcamera name the side differently; either says "front".
    for (const char* key : {"api.libcamera.location", "device.location", "camera.location"})
        if (propertyText(camera, key).contains(QLatin1String("front"), Qt::CaseInsensitive))
            return true;
    return false;
}

bool isDefaultDevice(GstDevice* device) {
    GstStructure* props = gst_device_get_properties(device);
    if (!props)
        return false;
    gboolean isDefault = FALSE;
    gst_structure_get_boolean(props, "is-default", &isDefault);
    gst_structure_free(props);
    return isDefault;
}

QString routeOf(GstDevice* sink) {
    if (propertyText(sink, "device.bus") == QLatin1String("bluetooth") ||
        propertyText(sink, "device.api") == QLatin1String("bluez"))
        return QStringLiteral("bluetooth");
    const QString form = propertyText(sink, "device.form_factor");
    if (form == QLatin1String("headphone") || form == QLatin1String("headset"))
        return QStringLiteral("wired-headset");
    return QStringLiteral("speaker");
}

GstElement* make(const char* factory) {
    return gst_element_factory_make(factory, nullptr);
}

} // namespace

CallDevices::CallDevices(bool testSources)
    : testSources_(testSources) {}

CallDevices::~CallDevices() {
    delete found_;
}

CallDevices::Found& CallDevices::found() {
    std::lock_guard lock(mutex_);
    if (found_)
        return *found_;
    found_ = new Found;
    if (testSources_)
        return *found_;
    GstDeviceMonitor* monitor = gst_device_monitor_new();
    gst_device_monitor_add_filter(monitor, "Audio/Source", nullptr);
    gst_device_monitor_add_filter(monitor, "Audio/Sink", nullptr);
    gst_device_monitor_add_filter(monitor, "Video/Source", nullptr);
    GList* devices = gst_device_monitor_get_devices(monitor);
    QList<GstDevice*> sinks;
    for (GList* l = devices; l; l = l->next) {
        auto* d = GST_DEVICE(l->data);
        if (gst_device_has_classes(d, "Audio/Source"))
            found_->microphones << GST_DEVICE(gst_object_ref(d));
        else if (gst_device_has_classes(d, "Video/Source"))
            found_->cameras << GST_DEVICE(gst_object_ref(d));
        else if (gst_device_has_classes(d, "Audio/Sink"))
            sinks << GST_DEVICE(gst_object_ref(d));
    }
    g_list_free_full(devices, gst_object_unref);
    gst_object_unref(monitor);
    // The default source comes first.
    std::stable_partition(found_->microphones.begin(), found_->microphones.end(), isDefaultDevice);
    std::stable_partition(found_->cameras.begin(), found_->cameras.end(), frontFacing);
    // One output per route: the default sink is the speaker, a sink of another route keeps its
    // route, a second sink of a route is left out.
    std::stable_partition(sinks.begin(), sinks.end(), isDefaultDevice);
    for (GstDevice* s : sinks) {
        const QString route = routeOf(s);
        const bool taken = std::any_of(found_->outputs.begin(), found_->outputs.end(),
                                       [&](const auto& o) { return o.first == route; });
        if (taken)
            gst_object_unref(s);
        else
            found_->outputs.append({route, s});
    }
    return *found_;
}

GstElement* CallDevices::source(Kind kind, int camera) {
    Found& f = found();
    // Generated sources only where a test runs: elsewhere a missing device fails the capture.
    const bool fallback = testSources_ || callsHere();
    switch (kind) {
    case Kind::microphone:
        if (!f.microphones.isEmpty())
            return gst_device_create_element(f.microphones.first(), nullptr);
        if (fallback) {
            GstElement* tone = make("audiotestsrc");
            if (tone)
                g_object_set(tone, "is-live", TRUE, "freq", 440.0, "volume", 0.3, nullptr);
            return tone;
        }
        return nullptr;
    case Kind::camera:
        if (!f.cameras.isEmpty())
            return gst_device_create_element(f.cameras.at(camera % f.cameras.size()), nullptr);
        if (fallback) {
            GstElement* pattern = make("videotestsrc");
            if (pattern)
                gst_util_set_object_arg(G_OBJECT(pattern), "pattern", "ball");
            if (pattern)
                g_object_set(pattern, "is-live", TRUE, nullptr);
            return pattern;
        }
        return nullptr;
    case Kind::screen:
        if (testSources_ || (fallback && !screenAllowed())) {
            GstElement* pattern = make("videotestsrc");
            if (pattern) {
                gst_util_set_object_arg(G_OBJECT(pattern), "pattern", "smpte");
                g_object_set(pattern, "is-live", TRUE, nullptr);
            }
            return pattern;
        }
        if (!screenAllowed())
            return nullptr;
        if (GstElement* x = make("ximagesrc")) {
            g_object_set(x, "use-damage", FALSE, nullptr);
            return x;
        }
        return nullptr;
    }
    return nullptr;
}

int CallDevices::cameraCount() {
    const int n = int(found().cameras.size());
    return n > 0 ? n : 1;
}

bool CallDevices::screenAllowed() const {
    return testSources_ || !qgetenv("DISPLAY").isEmpty();
}

QStringList CallDevices::outputIds() {
    QStringList ids;
    for (const auto& o : found().outputs)
        ids << o.first;
    // The discarding sink stands in for the speaker.
    if (!ids.contains(QStringLiteral("speaker")))
        ids.prepend(QStringLiteral("speaker"));
    return ids;
}

GstElement* CallDevices::output(const QString& id) {
    for (const auto& o : found().outputs)
        if (o.first == id)
            if (GstElement* e = gst_device_create_element(o.second, nullptr))
                return e;
    // Counting happens before the sink; a sink that cannot open would fail the call.
    GstElement* discard = make("fakesink");
    if (discard)
        g_object_set(discard, "sync", FALSE, "async", FALSE, nullptr);
    return discard;
}

} // namespace calls::gst
