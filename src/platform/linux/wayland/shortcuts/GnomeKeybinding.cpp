/*
 * Binds one key combination in GNOME by writing a custom shortcut entry to GSettings whose command
 * runs the program with "popup". bindHotKey turns the key into GNOME's accelerator text, has
 * holderOf look for another shortcut on the same combination, then calls write; the handle it
 * returns leads back to remove. bound_ admits one binding at a time, and self_ tells a handle
 * whether the object still lives. GSettings ends the process on a schema that is not installed, so
 * isAvailable has to succeed before kSchema or kEntrySchema is opened.
 */
#include "platform/linux/wayland/shortcuts/GnomeKeybinding.h"

#include <vector>

#include <gio/gio.h>

#include "platform/Log.h"
#include "platform/linux/wayland/shortcuts/KeyNotation.h"

namespace tarnlow::lnx {

namespace {

constexpr const char* kListKey = "custom-keybindings";

// Schemas whose keys are lists of accelerators of GNOME's own shortcuts.
constexpr const char* kShortcutSchemas[] = {
    "org.gnome.desktop.wm.keybindings",        "org.gnome.shell.keybindings",
    "org.gnome.mutter.keybindings",            "org.gnome.mutter.wayland.keybindings",
    "org.gnome.settings-daemon.plugins.media-keys",
};

// Frees a GLib pointer at the end of its scope through Free, so early returns need no cleanup.
// Copying is deleted because two owners would free the same pointer twice.
template <class T, void (*Free)(T*)>
struct Owned {
    T* p = nullptr;
    explicit Owned(T* pointer) : p(pointer) {}
    ~Owned() {
        if (p) Free(p);
    }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    explicit operator bool() const { return p != nullptr; }
};
void unrefObject(GSettings* settings) { g_object_unref(settings); }
void freeText(gchar* text) { g_free(text); }
using Settings = Owned<GSettings, unrefObject>;
using Schema = Owned<GSettingsSchema, g_settings_schema_unref>;
using Strings = Owned<gchar*, g_strfreev>;
using Text = Owned<gchar, freeText>;

Schema lookup(const char* id) {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    // The default source can be null where no schemas are installed. TRUE searches its parent
    // sources too.
    return Schema(source ? g_settings_schema_source_lookup(source, id, TRUE) : nullptr);
}

std::vector<std::string> strings(gchar** values) {
    std::vector<std::string> list;
    for (gchar** v = values; v && *v; ++v) list.emplace_back(*v);
    return list;
}

void setStrings(GSettings* settings, const char* key, const std::vector<std::string>& list) {
    std::vector<const gchar*> values;
    for (const auto& value : list) values.push_back(value.c_str());
    // g_settings_set_strv reads up to a null pointer, so an empty list is stored as an empty
    // array. The other pointers borrow from list, which outlives the call.
    values.push_back(nullptr);
    g_settings_set_strv(settings, key, values.data());
}

// GSettings ends the process on a path that is not of the form "/a/b/".
bool isValidPath(const std::string& path) {
    return path.size() > 1 && path.front() == '/' && path.back() == '/' &&
           path.find("//") == std::string::npos;
}

bool holds(const std::optional<ParsedCombination>& wanted, const std::string& accelerator) {
    // Compares the parsed forms, not the text. wanted is tested first because two empty optionals
    // are equal: an accelerator that does not parse would otherwise match a setting that does not
    // parse either.
    return wanted && parseGnomeAccelerator(accelerator) == wanted;
}

}  // namespace

GnomeKeybinding::GnomeKeybinding(std::string programPath, Log& log)
    : programPath_(std::move(programPath)), log_(log), self_(std::make_shared<GnomeKeybinding*>(this)) {}

GnomeKeybinding::~GnomeKeybinding() {
    // Expires the weak pointers in handles still held, so that one released later does not reach a
    // destroyed object.
    self_.reset();
    if (bound_) remove();
}

bool GnomeKeybinding::isAvailable() {
    Schema list(lookup(kSchema));
    Schema entry(lookup(kEntrySchema));
    return list && entry && g_settings_schema_has_key(list.p, kListKey);
}

std::string GnomeKeybinding::command() const {
    // GNOME splits the line as a shell would; the path is quoted for it.
    Text quoted(g_shell_quote(programPath_.c_str()));
    // For /opt/my app/tarnlow this gives '/opt/my app/tarnlow' popup.
    return std::string(quoted.p) + " popup";
}

std::optional<std::string> GnomeKeybinding::holderOf(const std::string& accelerator) const {
    const auto wanted = parseGnomeAccelerator(accelerator);
    for (const char* id : kShortcutSchemas) {
        Schema schema(lookup(id));
        if (!schema) continue;
        Settings settings(g_settings_new_full(schema.p, nullptr, nullptr));
        Strings keys(g_settings_schema_list_keys(schema.p));
        for (gchar** key = keys.p; key && *key; ++key) {
            GSettingsSchemaKey* info = g_settings_schema_get_key(schema.p, *key);
            // g_settings_get_strv may be called only on string-array keys. The type belongs to
            // info, so it is compared before info is released.
            const bool list = g_variant_type_equal(g_settings_schema_key_get_value_type(info),
                                                   G_VARIANT_TYPE_STRING_ARRAY);
            g_settings_schema_key_unref(info);
            // The custom-keybindings list is a string array too, but of paths; the entries behind
            // them are read after this loop.
            if (!list || std::string(*key) == kListKey) continue;
            Strings values(g_settings_get_strv(settings.p, *key));
            for (const auto& value : strings(values.p))
                if (holds(wanted, value)) return std::string(id) + " " + *key;
        }
    }
    Settings media(g_settings_new(kSchema));
    Strings paths(g_settings_get_strv(media.p, kListKey));
    for (const auto& path : strings(paths.p)) {
        // Our own entry is passed over, so one left from an earlier run is not taken for a
        // conflict.
        if (path == kEntryPath || !isValidPath(path)) continue;
        Settings entry(g_settings_new_with_path(kEntrySchema, path.c_str()));
        Text binding(g_settings_get_string(entry.p, "binding"));
        if (holds(wanted, binding.p)) {
            Text name(g_settings_get_string(entry.p, "name"));
            return "the custom shortcut \"" + std::string(name.p) + "\"";
        }
    }
    return std::nullopt;
}

void GnomeKeybinding::write(const std::string& accelerator) {
    Settings entry(g_settings_new_with_path(kEntrySchema, kEntryPath));
    g_settings_set_string(entry.p, "name", "Tarnlow");
    g_settings_set_string(entry.p, "command", command().c_str());
    g_settings_set_string(entry.p, "binding", accelerator.c_str());
    // The entry is whole before the list names it: the daemon reads it when the list changes.
    Settings media(g_settings_new(kSchema));
    Strings paths(g_settings_get_strv(media.p, kListKey));
    auto list = strings(paths.p);
    bool listed = false;
    for (const auto& path : list) listed = listed || path == kEntryPath;
    if (!listed) {
        list.push_back(kEntryPath);
        setStrings(media.p, kListKey, list);
    }
    // GSettings may still be writing in the background; this waits until the writes are done.
    g_settings_sync();
}

void GnomeKeybinding::remove() {
    Settings media(g_settings_new(kSchema));
    Strings paths(g_settings_get_strv(media.p, kListKey));
    std::vector<std::string> kept;
    for (const auto& path : strings(paths.p))
        if (path != kEntryPath) kept.push_back(path);
    // Written only when our path was in the list. The path leaves the list before the fields are
    // reset, the reverse of write's order, so the list does not name an emptied entry.
    if (kept.size() != strings(paths.p).size()) setStrings(media.p, kListKey, kept);
    Settings entry(g_settings_new_with_path(kEntrySchema, kEntryPath));
    for (const char* key : {"name", "command", "binding"}) g_settings_reset(entry.p, key);
    g_settings_sync();
    bound_ = false;
}

// The callback is unused, since GNOME answers the keys by running command(). Null comes back for a
// key without an accelerator, a binding already held, absent schemas or a combination held
// elsewhere; nothing has been written by then.
std::unique_ptr<EventHandle> GnomeKeybinding::bindHotKey(std::uint32_t keyCode, std::uint32_t modifiers,
                                                         std::function<void()>) {
    // One entry: a second registration while one lives cannot be had.
    const auto accelerator = gnomeAccelerator(keyCode, modifiers);
    if (!accelerator || bound_ || !isAvailable()) return nullptr;
    if (auto holder = holderOf(*accelerator)) {
        log_.warning("GNOME gives " + *accelerator + " to " + *holder + " already.");
        return nullptr;
    }
    write(*accelerator);
    bound_ = true;
    std::weak_ptr<GnomeKeybinding*> weak = self_;
    return std::make_unique<ReleasingHandle>([weak] {
        if (auto self = weak.lock()) (*self)->remove();
    });
}

}  // namespace tarnlow::lnx
