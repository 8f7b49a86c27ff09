#include "gtk_frontend.h"

#include "answer.h"
#include "desktop.h"

#include <fnmatch.h>
#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace plat {
namespace {

namespace fs = std::filesystem;

// A window of the layer as GTK shows it.
struct Shown {
    HWND hwnd = nullptr;
    GtkWidget* window = nullptr;
    GtkWidget* menubar = nullptr;
    GtkWidget* client = nullptr;
    bool drawn = false;        // the client area was drawn once: WM_PAINT may come
    bool menu_drawn = false;   // set by the menu bar's drawing, for a flush
};

// The menu item's text with the mnemonic written GTK's way: "e&xit" is
// "e_xit", "&&" a plain '&', and a '_' of the text doubled.
std::string gtk_mnemonic(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '&' && i + 1 < text.size()) {
            ++i;
            if (text[i] == '&') {
                out += '&';
            } else {
                out += '_';
                if (text[i] == '_') out += '_';
                out += text[i];
            }
        } else if (c == '_') {
            out += "__";
        } else {
            out += c;
        }
    }
    return out;
}

std::string item_text(HMENU menu, int pos) {
    const unsigned p = static_cast<unsigned>(pos);
    std::string text(static_cast<std::size_t>(GetMenuString(menu, p, nullptr, 0, MF_BYPOSITION)) + 1, '\0');
    GetMenuString(menu, p, text.data(), static_cast<int>(text.size()), MF_BYPOSITION);
    text.resize(std::strlen(text.c_str()));
    return text;
}

bool is_regular(const std::string& name) {
    std::error_code ec;
    return fs::is_regular_file(name, ec);
}

bool is_folder(const std::string& name) {
    std::error_code ec;
    return fs::is_directory(name, ec);
}

// ------------------------------------------------------ the pump source

// While a modal box or dialog runs GTK's loop, the layer's ready messages
// (paints, what the application posted) are delivered from it.  The source
// is ready exactly when the layer has something to deliver, so the loop
// sleeps otherwise.
int pump_depth = 0;
bool pump_held = false;  // a flush of the drawing is under way: no delivery
GSource* pump_source = nullptr;

gboolean pump_prepare(GSource*, gint* timeout) {
    *timeout = -1;
    return !pump_held && messages_ready();
}
gboolean pump_check(GSource*) { return !pump_held && messages_ready(); }
gboolean pump_dispatch(GSource*, GSourceFunc, gpointer) {
    pump_messages();
    return G_SOURCE_CONTINUE;
}
GSourceFuncs pump_funcs = {pump_prepare, pump_check, pump_dispatch, nullptr, nullptr, nullptr};

// Runs dialog d modally and returns its response.
int run_modal(GtkWidget* d) {
    if (pump_depth++ == 0) {
        pump_source = g_source_new(&pump_funcs, sizeof(GSource));
        // A paint delivered by the pump may open a box of its own, whose
        // loop pumps again.
        g_source_set_can_recurse(pump_source, TRUE);
        g_source_attach(pump_source, nullptr);
    }
    const int r = gtk_dialog_run(GTK_DIALOG(d));
    if (--pump_depth == 0) {
        g_source_destroy(pump_source);
        g_source_unref(pump_source);
        pump_source = nullptr;
    }
    return r;
}

// ------------------------------------------------------------- boxes

struct BoxText {
    std::string caption, text;
};

gboolean box_key(GtkWidget*, GdkEventKey* e, gpointer data) {
    if ((e->state & GDK_CONTROL_MASK) && (e->keyval == GDK_KEY_c || e->keyval == GDK_KEY_C)) {
        const auto* b = static_cast<const BoxText*>(data);
        const std::string all = b->caption + "\n" + b->text;
        gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), all.c_str(), -1);
        return TRUE;
    }
    return FALSE;
}

// A modal box over parent (none: centred on the screen) with the text,
// the caption as title, the warning icon when warning, and the buttons
// given as (label, response) pairs; the first response is the default.
int box(GtkWindow* parent, const char* text, const char* caption, bool warning,
        const std::vector<std::pair<const char*, int>>& buttons) {
    GtkWidget* d = gtk_dialog_new();
    gtk_window_set_title(GTK_WINDOW(d), caption ? caption : "");
    if (parent) {
        gtk_window_set_transient_for(GTK_WINDOW(d), parent);
        gtk_window_set_destroy_with_parent(GTK_WINDOW(d), TRUE);
        gtk_window_set_position(GTK_WINDOW(d), GTK_WIN_POS_CENTER_ON_PARENT);
    } else {
        gtk_window_set_position(GTK_WINDOW(d), GTK_WIN_POS_CENTER);
    }
    gtk_window_set_modal(GTK_WINDOW(d), TRUE);
    gtk_window_set_resizable(GTK_WINDOW(d), FALSE);
    gtk_window_set_type_hint(GTK_WINDOW(d), GDK_WINDOW_TYPE_HINT_DIALOG);
    for (const auto& [label, response] : buttons) gtk_dialog_add_button(GTK_DIALOG(d), label, response);
    if (!buttons.empty()) gtk_dialog_set_default_response(GTK_DIALOG(d), buttons.front().second);

    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
    gtk_container_set_border_width(GTK_CONTAINER(row), 12);
    if (warning) {
        // GTK 3.24's own message dialogs show no icon: this one does.
        GtkWidget* icon = gtk_image_new_from_icon_name("dialog-warning", GTK_ICON_SIZE_DIALOG);
        gtk_widget_set_valign(icon, GTK_ALIGN_START);
        gtk_box_pack_start(GTK_BOX(row), icon, FALSE, FALSE, 0);
    }
    GtkWidget* label = gtk_label_new(text ? text : "");
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_line_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
    gtk_label_set_max_width_chars(GTK_LABEL(label), 60);
    // Wide enough for the caption to show whole in the title bar.
    const int caption_chars = caption ? static_cast<int>(g_utf8_strlen(caption, -1)) : 0;
    gtk_label_set_width_chars(GTK_LABEL(label), std::min(60, caption_chars + 10));
    gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
    gtk_box_pack_start(GTK_BOX(row), label, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(d))), row, TRUE, TRUE, 0);
    gtk_widget_show_all(row);

    BoxText copy{caption ? caption : "", text ? text : ""};
    g_signal_connect(d, "key-press-event", G_CALLBACK(box_key), &copy);
    const int r = run_modal(d);
    gtk_widget_destroy(d);
    return r;
}

// ------------------------------------------------------------ filters

// One filter of the dialog's list, its patterns split.
struct Filter {
    std::vector<std::string> patterns;
    std::uint32_t index = 0;  // 1-based, in the list's order
};

const Filter* filter_of(GtkFileFilter* f) {
    return f ? static_cast<const Filter*>(g_object_get_data(G_OBJECT(f), "korvel-filter")) : nullptr;
}

// The extension a filter gives a name, from its first pattern "*.PNG":
// ".png".  Empty for "*.*", "*" and patterns of any other shape.
std::string filter_extension(const Filter* f) {
    if (!f || f->patterns.empty()) return "";
    const std::string& p = f->patterns.front();
    if (p.size() < 3 || p.compare(0, 2, "*.") != 0 || p.find_first_of("*?[", 2) != std::string::npos) return "";
    std::string ext = p.substr(1);
    for (char& c : ext) c = static_cast<char>(g_ascii_tolower(c));
    return ext;
}

// Where the last component of name has its extension: the last dot that
// is not its first character; npos when it has none.
std::size_t extension_at(const std::string& name) {
    const std::size_t slash = name.rfind('/');
    const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = name.rfind('.');
    return dot != std::string::npos && dot > start ? dot : std::string::npos;
}

std::vector<std::string> split_patterns(const std::string& all) {
    std::vector<std::string> out;
    for (std::size_t a = 0; a <= all.size();) {
        std::size_t b = all.find(';', a);
        if (b == std::string::npos) b = all.size();
        std::string p = all.substr(a, b - a);
        while (!p.empty() && p.front() == ' ') p.erase(p.begin());
        while (!p.empty() && p.back() == ' ') p.pop_back();
        if (!p.empty()) out.push_back(p);
        a = b + 1;
    }
    return out;
}

bool matches_any(const std::vector<std::string>& patterns, const char* name) {
    if (const char* slash = std::strrchr(name, '/')) name = slash + 1;
    for (const std::string& p : patterns) {
        if (p == "*.*" || p == "*") return true;  // every file, with a dot or not
        if (fnmatch(p.c_str(), name, FNM_CASEFOLD) == 0) return true;
    }
    return false;
}

gboolean filter_match(const GtkFileFilterInfo* info, gpointer data) {
    const char* name = info->display_name ? info->display_name : info->filename;
    return name && matches_any(static_cast<const Filter*>(data)->patterns, name);
}

// Adds the filters of ofn's list and selects the one in force (see
// filter_in_force).
void add_filters(GtkFileChooser* chooser, const OpenFileName& ofn) {
    const char* list = ofn.filter;
    if (!list) return;
    const std::uint32_t index = filter_in_force(ofn);
    std::uint32_t n = 0;
    while (*list) {
        const char* desc = list;
        const char* pats = desc + std::strlen(desc) + 1;
        if (!*pats) break;
        auto* f = new Filter{split_patterns(pats), n + 1};
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, desc);
        g_object_set_data(G_OBJECT(filter), "korvel-filter", f);
        gtk_file_filter_add_custom(filter,
                                   static_cast<GtkFileFilterFlags>(GTK_FILE_FILTER_DISPLAY_NAME |
                                                                   GTK_FILE_FILTER_FILENAME),
                                   filter_match, f, [](gpointer p) { delete static_cast<Filter*>(p); });
        gtk_file_chooser_add_filter(chooser, filter);
        if (++n == index) gtk_file_chooser_set_filter(chooser, filter);
        list = pats + std::strlen(pats) + 1;
    }
}

// A new type chosen in a save dialog: the name typed so far takes its
// extension, as "spottex.bmp" becomes "spottex.png" for "PNG files".
void on_filter_changed(GObject* object, GParamSpec*, gpointer) {
    auto* chooser = GTK_FILE_CHOOSER(object);
    const std::string ext = filter_extension(filter_of(gtk_file_chooser_get_filter(chooser)));
    gchar* current = gtk_file_chooser_get_current_name(chooser);
    if (!current) return;
    std::string name(current);
    g_free(current);
    if (ext.empty() || name.empty()) return;
    const std::size_t at = extension_at(name);
    if (at != std::string::npos) name.erase(at);
    name += ext;
    gtk_file_chooser_set_current_name(chooser, name.c_str());
}

// ------------------------------------------------- the drawing choices

// The save dialog's panel of drawing choices, below its file list.
struct ChoicePanel {
    GtkWidget* box = nullptr;
    GtkWidget *dots = nullptr, *edges = nullptr, *fill = nullptr, *v_up = nullptr;
    GtkWidget *width = nullptr, *height = nullptr;
};

GtkWidget* check(GtkWidget* row, const char* label, const char* name, bool on, const char* tip) {
    GtkWidget* b = gtk_check_button_new_with_mnemonic(label);
    gtk_widget_set_name(b, name);
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(b), on);
    gtk_widget_set_tooltip_text(b, tip);
    gtk_box_pack_start(GTK_BOX(row), b, FALSE, FALSE, 0);
    return b;
}

GtkWidget* spin(GtkWidget* row, const char* name, int value, int max, const char* tip) {
    GtkWidget* b = gtk_spin_button_new_with_range(1, max, 1);
    gtk_widget_set_name(b, name);
    gtk_spin_button_set_value(GTK_SPIN_BUTTON(b), value);
    gtk_spin_button_set_numeric(GTK_SPIN_BUTTON(b), TRUE);
    gtk_entry_set_width_chars(GTK_ENTRY(b), 6);
    gtk_widget_set_tooltip_text(b, tip);
    gtk_box_pack_start(GTK_BOX(row), b, FALSE, FALSE, 0);
    return b;
}

GtkWidget* add_label(GtkWidget* row, const char* text) {
    GtkWidget* l = gtk_label_new_with_mnemonic(text);
    gtk_box_pack_start(GTK_BOX(row), l, FALSE, FALSE, 0);
    return l;
}

ChoicePanel choice_panel(const DrawChoices& c) {
    ChoicePanel p;
    p.box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    gtk_widget_set_name(p.box, "korvel-draw");
    add_label(p.box, "draw:");
    p.dots = check(p.box, "do_ts", "korvel-dots", c.dots, "a dot at each texture coordinate");
    p.edges = check(p.box, "_edges", "korvel-edges", c.edges, "the faces' edges and the polylines");
    p.fill = check(p.box, "_fill", "korvel-fill", c.fill,
                   "the faces filled: grey facing up, blue flipped, red where two or more overlap");
    gtk_box_pack_start(GTK_BOX(p.box), gtk_separator_new(GTK_ORIENTATION_VERTICAL), FALSE, FALSE, 6);
    p.v_up = check(p.box, "_v up", "korvel-v-up", c.v_up, "v = 0 on the bottom row, as most 3-D suites show a texture");
    gtk_box_pack_start(GTK_BOX(p.box), gtk_separator_new(GTK_ORIENTATION_VERTICAL), FALSE, FALSE, 6);
    GtkWidget* size_label = add_label(p.box, "si_ze:");
    p.width = spin(p.box, "korvel-width", c.width, c.max_width, "the picture's width in pixels");
    add_label(p.box, "x");
    p.height = spin(p.box, "korvel-height", c.height, c.max_height, "the picture's height in pixels");
    gtk_label_set_mnemonic_widget(GTK_LABEL(size_label), p.width);
    add_label(p.box, "pixels");
    gtk_widget_show_all(p.box);
    return p;
}

DrawChoices read_panel(const ChoicePanel& p, DrawChoices c) {
    auto on = [](GtkWidget* b) { return gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(b)) != FALSE; };
    c.dots = on(p.dots);
    c.edges = on(p.edges);
    c.fill = on(p.fill);
    c.v_up = on(p.v_up);
    // A number typed and not yet taken by the button counts.
    gtk_spin_button_update(GTK_SPIN_BUTTON(p.width));
    gtk_spin_button_update(GTK_SPIN_BUTTON(p.height));
    c.width = gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(p.width));
    c.height = gtk_spin_button_get_value_as_int(GTK_SPIN_BUTTON(p.height));
    c.shown = true;
    return c;
}

// ----------------------------------------------------- the window's signals

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* s = static_cast<Shown*>(data);
    // A disabled window (a modal box is up) has no close box to press.
    if (IsWindowEnabled(s->hwnd)) close_window(s->hwnd);
    return TRUE;  // the layer destroys the window, if its procedure says so
}

gboolean on_draw(GtkWidget* w, cairo_t* cr, gpointer data) {
    auto* s = static_cast<Shown*>(data);
    std::uint8_t rgb[3] = {255, 255, 255};
    brush_colour(class_background(s->hwnd), rgb);
    cairo_set_source_rgb(cr, rgb[0] / 255.0, rgb[1] / 255.0, rgb[2] / 255.0);
    cairo_rectangle(cr, 0, 0, gtk_widget_get_allocated_width(w), gtk_widget_get_allocated_height(w));
    cairo_fill(cr);
    // The window's own painting comes later, as WM_PAINT from the loop.
    s->drawn = true;
    InvalidateRect(s->hwnd, nullptr, 0);
    return FALSE;
}

gboolean on_menubar_draw(GtkWidget*, cairo_t*, gpointer data) {
    static_cast<Shown*>(data)->menu_drawn = true;
    return FALSE;
}

HWND item_window(GtkWidget* item) {
    return static_cast<HWND>(g_object_get_data(G_OBJECT(item), "korvel-window"));
}
unsigned item_id(GtkWidget* item) {
    return GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(item), "korvel-id"));
}

// The keyboard's way: F10 and the arrows, Enter on an item of a pop-up.
void on_item_activate(GtkMenuItem* item, gpointer) {
    if (gtk_menu_item_get_submenu(item)) return;
    menu_command(item_window(GTK_WIDGET(item)), item_id(GTK_WIDGET(item)));
}

// Alt + the mnemonic letter of a plain item of the bar: GTK only selects
// such an item; here it runs.
gboolean on_item_mnemonic(GtkWidget* item, gboolean, gpointer) {
    if (gtk_menu_item_get_submenu(GTK_MENU_ITEM(item))) return FALSE;
    if (GtkWidget* shell = gtk_widget_get_parent(item); GTK_IS_MENU_SHELL(shell))
        gtk_menu_shell_deactivate(GTK_MENU_SHELL(shell));
    menu_command(item_window(item), item_id(item));
    return TRUE;
}

// The mouse on a plain item of the bar.  GTK's menu bar ignores a release
// within half a second of the press that selected such an item, so an
// ordinary click would do nothing: the press is taken here, and the
// release over the item runs it.
gboolean on_item_press(GtkWidget*, GdkEventButton* e, gpointer) { return e->button == 1; }

gboolean on_item_release(GtkWidget* item, GdkEventButton* e, gpointer) {
    if (e->button != 1) return FALSE;
    GtkAllocation a;
    gtk_widget_get_allocation(item, &a);
    // The event window of a menu item covers its allocation.
    const bool over = e->x >= 0 && e->y >= 0 && e->x < a.width && e->y < a.height;
    if (GtkWidget* shell = gtk_widget_get_parent(item); GTK_IS_MENU_SHELL(shell))
        gtk_menu_shell_deactivate(GTK_MENU_SHELL(shell));
    if (over) menu_command(item_window(item), item_id(item));
    return TRUE;
}

// Fills shell with the items of menu; plain items of the bar itself (top)
// take their clicks as above.
void add_items(GtkWidget* shell, HMENU menu, HWND hwnd, bool top) {
    const int n = GetMenuItemCount(menu);
    for (int i = 0; i < n; ++i) {
        GtkWidget* item = gtk_menu_item_new_with_mnemonic(gtk_mnemonic(item_text(menu, i)).c_str());
        g_object_set_data(G_OBJECT(item), "korvel-window", hwnd);
        if (HMENU sub = GetSubMenu(menu, i)) {
            GtkWidget* popup = gtk_menu_new();
            add_items(popup, sub, hwnd, false);
            gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), popup);
        } else {
            g_object_set_data(G_OBJECT(item), "korvel-id", GUINT_TO_POINTER(GetMenuItemID(menu, i)));
            g_signal_connect(item, "activate", G_CALLBACK(on_item_activate), nullptr);
            if (top) {
                g_signal_connect(item, "mnemonic-activate", G_CALLBACK(on_item_mnemonic), nullptr);
                g_signal_connect(item, "button-press-event", G_CALLBACK(on_item_press), nullptr);
                g_signal_connect(item, "button-release-event", G_CALLBACK(on_item_release), nullptr);
            }
        }
        if (GetMenuState(menu, static_cast<unsigned>(i), MF_BYPOSITION) & MF_GRAYED)
            gtk_widget_set_sensitive(item, FALSE);
        gtk_menu_shell_append(GTK_MENU_SHELL(shell), item);
    }
}

// ------------------------------------------------------------- dropping

GtkTargetEntry uri_target{const_cast<gchar*>("text/uri-list"), 0, 0};

gboolean on_drag_motion(GtkWidget* w, GdkDragContext* ctx, gint, gint, guint time, gpointer data) {
    auto* s = static_cast<Shown*>(data);
    const bool ok = accepts_drops(s->hwnd) && gtk_drag_dest_find_target(w, ctx, nullptr) != GDK_NONE;
    gdk_drag_status(ctx, ok ? GDK_ACTION_COPY : static_cast<GdkDragAction>(0), time);
    return TRUE;
}

gboolean on_drag_drop(GtkWidget* w, GdkDragContext* ctx, gint, gint, guint time, gpointer data) {
    auto* s = static_cast<Shown*>(data);
    const GdkAtom target = gtk_drag_dest_find_target(w, ctx, nullptr);
    if (!accepts_drops(s->hwnd) || target == GDK_NONE) {
        gtk_drag_finish(ctx, FALSE, FALSE, time);
        return TRUE;
    }
    gtk_drag_get_data(w, ctx, target, time);
    return TRUE;
}

void on_drag_data(GtkWidget*, GdkDragContext* ctx, gint, gint, GtkSelectionData* data, guint, guint time,
                  gpointer user) {
    auto* s = static_cast<Shown*>(user);
    std::vector<std::string> names;
    if (gchar** uris = gtk_selection_data_get_uris(data)) {
        for (gchar** u = uris; *u; ++u) {
            gchar* host = nullptr;
            // file:///a%20b.obj is "/a b.obj"; a file of another host is none of ours.
            if (gchar* name = g_filename_from_uri(*u, &host, nullptr)) {
                if (!host || std::strcmp(host, "localhost") == 0) names.emplace_back(name);
                g_free(name);
            }
            g_free(host);
        }
        g_strfreev(uris);
    }
    const bool ok = !names.empty() && drop_files(s->hwnd, names);
    gtk_drag_finish(ctx, ok, FALSE, time);
}

GdkPixbuf* icon_pixbuf(HICON h) {
    const Icon* icon = icon_of(h);
    if (!icon || icon->width <= 0 || icon->height <= 0) return nullptr;
    GdkPixbuf* p = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, icon->width, icon->height);
    if (!p) return nullptr;
    guchar* px = gdk_pixbuf_get_pixels(p);
    const int stride = gdk_pixbuf_get_rowstride(p);
    for (int r = 0; r < icon->height; ++r) {
        for (int c = 0; c < icon->width; ++c) {
            const std::uint8_t i = icon->index[static_cast<std::size_t>(r * icon->width + c)];
            guchar* o = px + r * stride + c * 4;
            if (i == Icon::kTransparent || i > 15) {
                o[0] = o[1] = o[2] = o[3] = 0;
            } else {
                o[0] = Icon::rgb[i][0];
                o[1] = Icon::rgb[i][1];
                o[2] = Icon::rgb[i][2];
                o[3] = 255;
            }
        }
    }
    return p;
}

// "replace?" over parent: true for yes.
bool replace_box(GtkWindow* parent, const char* name) {
    std::string text = name;
    text += " already exists.\nDo you want to replace it?";
    return box(parent, text.c_str(), "Confirm Save As", true,
               {{"_Replace", GTK_RESPONSE_ACCEPT}, {"_Cancel", GTK_RESPONSE_CANCEL}}) == GTK_RESPONSE_ACCEPT;
}

}  // namespace

bool dialog_filter_matches(const char* patterns, const char* name) {
    return matches_any(split_patterns(patterns), name);
}

struct GtkFrontend::Impl {
    std::map<HWND, Shown*> shown;
    bool assume_yes = false;

    Shown* find(HWND w) const {
        auto it = shown.find(w);
        return it == shown.end() ? nullptr : it->second;
    }
    GtkWindow* parent_of(void* owner) const {
        Shown* s = find(owner);
        return s ? GTK_WINDOW(s->window) : nullptr;
    }
};

namespace {

bool has_env(const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
}

// Whether GLib will find a session bus: its address, or the user bus of
// the login session in the runtime folder.
bool session_bus() {
    if (has_env("DBUS_SESSION_BUS_ADDRESS")) return true;
    const char* run = std::getenv("XDG_RUNTIME_DIR");
    std::error_code ec;
    return run && *run && fs::exists(fs::path(run) / "bus", ec);
}

void drop_message(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

}  // namespace

std::unique_ptr<GtkFrontend> GtkFrontend::open() {
    // Without a session bus GTK's settings store (dconf) and the
    // accessibility bridge fail at every turn and say so on standard error,
    // which is for korvel's own messages: settings are then kept in memory
    // only, the bridge is not loaded, and what dconf still says is dropped.
    if (!session_bus()) {
        setenv("GSETTINGS_BACKEND", "memory", 0);
        setenv("NO_AT_BRIDGE", "1", 0);
        g_log_set_handler("dconf", static_cast<GLogLevelFlags>(G_LOG_LEVEL_WARNING | G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO | G_LOG_LEVEL_DEBUG),
                          drop_message, nullptr);
    }
    if (!gtk_init_check(nullptr, nullptr)) return nullptr;
    // GTK takes the user's locale, for its own texts; numbers in files are
    // read and written the C way whatever the locale ("0.5", not "0,5").
    setlocale(LC_NUMERIC, "C");
    return std::unique_ptr<GtkFrontend>(new GtkFrontend);
}

GtkFrontend::GtkFrontend() : impl_(std::make_unique<Impl>()) {}

GtkFrontend::~GtkFrontend() {
    for (auto& [hwnd, s] : impl_->shown) {
        gtk_widget_destroy(s->window);
        delete s;
    }
    // Let GTK finish what the destroyed windows left queued.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
}

void GtkFrontend::set_assume_yes(bool yes) { impl_->assume_yes = yes; }

int GtkFrontend::messageBox(void* owner, const char* text, const char* caption, unsigned type) {
    box(impl_->parent_of(owner), text, caption, (type & MB_ICONEXCLAMATION) != 0, {{"_OK", GTK_RESPONSE_OK}});
    return IDOK;
}

bool GtkFrontend::confirmReplace(void* owner, const char* name) {
    if (impl_->assume_yes) return true;
    return replace_box(impl_->parent_of(owner), name);
}

int GtkFrontend::fileDialog(OpenFileName& ofn, bool save) {
    if (!ofn.file || ofn.maxFile == 0) return 0;
    GtkWindow* parent = impl_->parent_of(ofn.owner);
    GtkWidget* d = gtk_file_chooser_dialog_new(
        ofn.title ? ofn.title : (save ? "Save As" : "Open"), parent,
        save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel", GTK_RESPONSE_CANCEL,
        save ? "_Save" : "_Open", GTK_RESPONSE_ACCEPT, nullptr);
    auto* chooser = GTK_FILE_CHOOSER(d);
    gtk_dialog_set_default_response(GTK_DIALOG(d), GTK_RESPONSE_ACCEPT);
    gtk_window_set_modal(GTK_WINDOW(d), TRUE);
    gtk_window_set_default_size(GTK_WINDOW(d), 760, 520);
    if (parent) {
        gtk_window_set_destroy_with_parent(GTK_WINDOW(d), TRUE);
        gtk_window_set_position(GTK_WINDOW(d), GTK_WIN_POS_CENTER_ON_PARENT);
    }
    gtk_file_chooser_set_local_only(chooser, TRUE);
    add_filters(chooser, ofn);
    // The replace question is asked below, of the name as completed with
    // the type's extension.
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, FALSE);
    ChoicePanel panel;
    if (save) {
        panel = choice_panel(draw_choices());
        gtk_file_chooser_set_extra_widget(chooser, panel.box);
    }

    // The pre-filled name: its folder is where the dialog opens.
    std::error_code ec;
    fs::path base = ofn.initialDir && *ofn.initialDir ? fs::path(ofn.initialDir) : fs::current_path(ec);
    const std::string initial(ofn.file);
    if (!initial.empty()) {
        const fs::path p = fs::path(initial).is_absolute() ? fs::path(initial) : base / initial;
        const std::string folder = p.parent_path().string();
        if (!save && is_regular(p.string())) {
            gtk_file_chooser_set_filename(chooser, p.c_str());
        } else if (is_folder(folder)) {
            gtk_file_chooser_set_current_folder(chooser, folder.c_str());
        }
        if (save) gtk_file_chooser_set_current_name(chooser, p.filename().c_str());
    } else if (is_folder(base.string())) {
        gtk_file_chooser_set_current_folder(chooser, base.c_str());
    }

    if (save) g_signal_connect(chooser, "notify::filter", G_CALLBACK(on_filter_changed), nullptr);

    const bool must_exist = !save && (ofn.flags & OFN_FILEMUSTEXIST);
    const bool ask_replace = save && (ofn.flags & OFN_OVERWRITEPROMPT);
    int chosen = 0;
    while (run_modal(d) == GTK_RESPONSE_ACCEPT) {
        gchar* name = gtk_file_chooser_get_filename(chooser);
        if (!name) continue;
        std::string n(name);
        g_free(name);
        const Filter* filter = filter_of(gtk_file_chooser_get_filter(chooser));
        // A name typed without an extension takes the chosen type's.
        if (save && extension_at(n) == std::string::npos) n += filter_extension(filter);
        // The chooser lets a typed name through whether it exists or not.
        if (must_exist && !is_regular(n)) {
            const std::string text = n + "\nFile not found.\nCheck the file name and try again.";
            box(GTK_WINDOW(d), text.c_str(), gtk_window_get_title(GTK_WINDOW(d)), true, {{"_OK", GTK_RESPONSE_OK}});
            continue;
        }
        if (n.size() + 1 > ofn.maxFile) {
            std::string text = n;
            text += "\nThis name is too long: at most ";
            text += std::to_string(ofn.maxFile - 1);
            text += " characters.";
            box(GTK_WINDOW(d), text.c_str(), gtk_window_get_title(GTK_WINDOW(d)), true, {{"_OK", GTK_RESPONSE_OK}});
            continue;
        }
        if (ask_replace && is_regular(n) && !replace_box(GTK_WINDOW(d), n.c_str())) continue;
        fill_dialog_answer(ofn, n.c_str());
        if (filter) ofn.filterIndex = filter->index;
        if (panel.box) set_draw_choices(read_panel(panel, draw_choices()));
        chosen = 1;
        break;
    }
    gtk_widget_destroy(d);
    return chosen;
}

// ---------------------------------------------------------- the windows

void GtkFrontend::windowCreated(HWND wn) {
    auto* s = new Shown;
    s->hwnd = wn;
    s->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    impl_->shown[wn] = s;

    char title[256];
    GetWindowText(wn, title, sizeof title);
    gtk_window_set_title(GTK_WINDOW(s->window), title);
    if (GdkPixbuf* icon = icon_pixbuf(class_icon(wn))) {
        gtk_window_set_icon(GTK_WINDOW(s->window), icon);
        g_object_unref(icon);
    }
    RECT r;
    GetWindowRect(wn, &r);
    gtk_window_set_default_size(GTK_WINDOW(s->window), r.right - r.left, r.bottom - r.top);

    GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    s->menubar = gtk_menu_bar_new();
    s->client = gtk_drawing_area_new();
    gtk_widget_set_hexpand(s->client, TRUE);
    gtk_widget_set_vexpand(s->client, TRUE);
    gtk_box_pack_start(GTK_BOX(column), s->menubar, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(column), s->client, TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(s->window), column);
    gtk_widget_show(column);
    gtk_widget_show(s->client);

    g_signal_connect(s->window, "delete-event", G_CALLBACK(on_delete), s);
    g_signal_connect(s->client, "draw", G_CALLBACK(on_draw), s);
    g_signal_connect(s->menubar, "draw", G_CALLBACK(on_menubar_draw), s);
    // The whole window takes drops; whether it takes one now is asked of
    // the layer at each motion.
    gtk_drag_dest_set(s->window, static_cast<GtkDestDefaults>(0), &uri_target, 1, GDK_ACTION_COPY);
    g_signal_connect(s->window, "drag-motion", G_CALLBACK(on_drag_motion), s);
    g_signal_connect(s->window, "drag-drop", G_CALLBACK(on_drag_drop), s);
    g_signal_connect(s->window, "drag-data-received", G_CALLBACK(on_drag_data), s);
}

void GtkFrontend::windowDestroyed(HWND wn) {
    Shown* s = impl_->find(wn);
    if (!s) return;
    impl_->shown.erase(wn);
    gtk_widget_destroy(s->window);
    delete s;
}

void GtkFrontend::windowShown(HWND wn, bool visible) {
    Shown* s = impl_->find(wn);
    if (!s) return;
    if (!visible) {
        gtk_widget_hide(s->window);
        return;
    }
    if (IsZoomed(wn)) gtk_window_maximize(GTK_WINDOW(s->window));
    gtk_widget_show(s->window);
}

void GtkFrontend::menuChanged(HWND wn) {
    Shown* s = impl_->find(wn);
    if (!s) return;
    GList* old = gtk_container_get_children(GTK_CONTAINER(s->menubar));
    for (GList* l = old; l; l = l->next) gtk_widget_destroy(GTK_WIDGET(l->data));
    g_list_free(old);
    HMENU menu = GetMenu(wn);
    if (!menu || GetMenuItemCount(menu) <= 0) {
        gtk_widget_hide(s->menubar);
        return;
    }
    add_items(s->menubar, menu, wn, true);
    GList* items = gtk_container_get_children(GTK_CONTAINER(s->menubar));
    for (GList* l = items; l; l = l->next) gtk_widget_show_all(GTK_WIDGET(l->data));
    g_list_free(items);
    gtk_widget_show(s->menubar);
    if (!gtk_widget_get_mapped(s->window)) return;

    // A menu set in the middle of the application's work (a menudisp
    // before a long job) is to be seen now, not when the loop next waits:
    // run GTK's loop until the bar is drawn, delivering nothing meanwhile.
    s->menu_drawn = false;
    bool timed_out = false;
    const guint timer = g_timeout_add(
        200, [](gpointer p) -> gboolean { *static_cast<bool*>(p) = true; return G_SOURCE_REMOVE; }, &timed_out);
    pump_held = true;
    while (!timed_out && impl_->find(wn) == s && !s->menu_drawn) g_main_context_iteration(nullptr, TRUE);
    pump_held = false;
    if (!timed_out) g_source_remove(timer);
    gdk_display_sync(gdk_display_get_default());
}

bool GtkFrontend::canPaint(HWND wn) {
    Shown* s = impl_->find(wn);
    return s && s->drawn;
}

POINT GtkFrontend::screenSize() {
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* m = display ? gdk_display_get_primary_monitor(display) : nullptr;
    if (!m && display && gdk_display_get_n_monitors(display) > 0) m = gdk_display_get_monitor(display, 0);
    if (!m) return POINT{1024, 768};
    GdkRectangle area;
    gdk_monitor_get_workarea(m, &area);
    return POINT{area.width, area.height};
}

bool GtkFrontend::waitInput() {
    // With no window left, nothing the user does can reach the program.
    if (impl_->shown.empty()) return false;
    g_main_context_iteration(nullptr, TRUE);
    return true;
}

std::vector<std::string> GtkFrontend::menu_labels(HWND wn) const {
    std::vector<std::string> out;
    Shown* s = impl_->find(wn);
    if (!s || !gtk_widget_get_visible(s->menubar)) return out;
    GList* items = gtk_container_get_children(GTK_CONTAINER(s->menubar));
    for (GList* l = items; l; l = l->next) {
        const gchar* label = gtk_menu_item_get_label(GTK_MENU_ITEM(l->data));
        out.emplace_back(label ? label : "");
    }
    g_list_free(items);
    return out;
}

unsigned long GtkFrontend::x11_window(HWND wn) const {
#ifdef GDK_WINDOWING_X11
    Shown* s = impl_->find(wn);
    if (!s) return 0;
    GdkWindow* g = gtk_widget_get_window(s->window);
    if (g && GDK_IS_X11_WINDOW(g)) return GDK_WINDOW_XID(g);
#else
    (void)wn;
#endif
    return 0;
}

}  // namespace plat

// The module's entry (see desktop.h).
extern "C" __attribute__((visibility("default"))) plat::Frontend* korvel_desktop_open(bool assume_yes) {
    std::unique_ptr<plat::GtkFrontend> f = plat::GtkFrontend::open();
    if (f) f->set_assume_yes(assume_yes);
    return f.release();
}
