// korvel's Python module: the audit, the layout pictures and the meshes of
// the command line, for pipeline scripts.  korvel/__init__.py is its face;
// this is korvel._korvel.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "batch.h"
#include "ground.h"
#include "images.h"
#include "mapmaker.h"
#include "meshread.h"
#include "options.h"
#include "uvreport.h"

namespace py = pybind11;

namespace {

// The module's exception classes, made in the module's init.
PyObject* g_error = nullptr;         // korvel.Error
PyObject* g_file_error = nullptr;    // korvel.FileError: Error and OSError
PyObject* g_option_error = nullptr;  // korvel.OptionError: Error and ValueError

// Leaves the message as Python's pending error, which error_already_set picks up as it is built;
// pybind11 hands it back to the interpreter when the bound function unwinds. This needs the GIL,
// so callers raise only after their gil_scoped_release block has closed.
[[noreturn]] void raise(PyObject* kind, const std::string& text) {
    PyErr_SetString(kind, text.c_str());
    throw py::error_already_set();
}

// The options a call's keyword arguments name, as the command line names
// them (uv_set= is --uv-set): True gives a flag, False and None nothing, a
// list or tuple its items joined by commas (size by 'x').
korvel::Options options_from(const py::dict& kw) {
    korvel::Options o;
    // Stands where a program's own name stands in argv; the parse loop below starts at 1 and skips
    // it.
    std::vector<std::string> args{"korvel"};
    for (const auto& [key, value] : kw) {
        std::string name = py::str(key);
        for (char& c : name)
            if (c == '_') c = '-';
        // Compared after '_' has become '-', so no_picture= is caught as "no-picture". The test
        // comes before the value is looked at: yes=False is refused just as yes=True is.
        static const char* const kCommandLineOnly[] = {"output", "yes", "jobs", "report", "no-picture", "format", "console"};
        for (const char* k : kCommandLineOnly)
            if (name == k) raise(g_option_error, "option '" + name + "' belongs to the command line alone");
        name.insert(0, "--");
        if (value.is_none() || (py::isinstance<py::bool_>(value) && !value.cast<bool>())) continue;
        // Has to come before the general case, where str(True) would turn a flag into
        // "--name=True".
        if (py::isinstance<py::bool_>(value)) {
            args.push_back(name);
            continue;
        }
        std::string text;
        if (py::isinstance<py::list>(value) || py::isinstance<py::tuple>(value)) {
            // For example size=(640, 480) becomes "--size=640x480", and fail_on=["overlap",
            // "flipped"] becomes "--fail-on=overlap,flipped".
            const char* sep = name == "--size" ? "x" : ",";
            for (const py::handle item : value) {
                if (!text.empty()) text += sep;
                text += py::str(item).cast<std::string>();
            }
        } else {
            text = py::str(value);
        }
        args.push_back(name + "=" + text);
    }
    // These pointers go into the strings of args, so they are taken only once args is complete: a
    // later push_back could move the strings and leave them dangling.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    const int argc = static_cast<int>(argv.size());
    for (int i = 1; i < argc; ++i) {
        std::string error;
        std::string shown = argv[static_cast<std::size_t>(i)];
        // Turns the argument back into the keyword the caller wrote, for the error text. In
        // "--uv-set=1" the '=' is at 8, so 6 characters from 2 give "uv-set", then "uv_set". A
        // flag has no '=': the count is then huge and substr stops at the end of the string.
        shown = shown.substr(2, shown.find('=') - 2);
        for (char& c : shown)
            if (c == '-') c = '_';
        switch (korvel::take_option(argc, argv.data(), i, o, error)) {
            case korvel::OptionTaken::yes: break;
            case korvel::OptionTaken::error: raise(g_option_error, error);
            case korvel::OptionTaken::no: raise(g_option_error, "unknown option '" + shown + "'");
        }
    }
    // Conflicts depend on combinations, so they are looked for once the whole dict has been taken
    // in, whatever the order of its keywords.
    if (const std::string c = korvel::option_conflict(o); !c.empty()) raise(g_option_error, c);
    return o;
}

// make_map with the GIL released; a mesh that could not be made raises
// FileError with the command line's words.
korvel::MapResult make(const korvel::MapRequest& q, bool raise_on_failure = true) {
    korvel::MapResult r;
    {
        // Other Python threads can run while the map is made. What make_map calls back, such as
        // layout()'s take_picture, therefore runs without the GIL and must not touch Python
        // objects.
        py::gil_scoped_release unlocked;
        r = korvel::make_map(q);
    }
    // With raise_on_failure false the caller gets the failed result and has to look at it itself,
    // as audit_lines() does.
    if (raise_on_failure && !r.ok) raise(g_file_error, r.failure_text());
    return r;
}

// The ground picture of --over, loaded for one call.
std::unique_ptr<korvel::Ground> ground_of(const korvel::Options& o) {
    // No ground is a null pointer, which layout() and write_pictures() pass on as it is in
    // q.ground.
    if (o.over.empty()) return nullptr;
    auto g = std::make_unique<korvel::Ground>();
    std::string error;
    bool loaded = false;
    {
        py::gil_scoped_release unlocked;
        // Without size= the load is asked for 0 x 0, and the picture keeps its own size; with it,
        // the ground is scaled to the layout's width and height.
        loaded = g->load(o.over, o.sized ? o.width : 0, o.sized ? o.height : 0, error);
    }
    if (!loaded)
        raise(g_file_error,
              o.over + ": " + (error.empty() ? korvel::with_cause(images::last_message(), images::last_cause()) : error));
    return g;
}

// The audit of path alone, as --report=json -n makes it.
korvel::MapResult audited(const std::string& path, const py::dict& kw, bool raise_on_failure) {
    korvel::Options o = options_from(kw);
    // options_from() refuses report= and no_picture=, so these two assignments override nothing
    // the caller gave.
    o.report = korvel::Options::Report::json;
    o.no_picture = true;
    korvel::MapRequest q;
    q.mesh = path;
    // The request only points at the local options; that holds because make() is done with them
    // before this function returns.
    q.options = &o;
    return make(q, raise_on_failure);
}

// The report lines of path as the command line prints them with
// --report=json -n: one a mesh (one a part with split), or the error line.
std::string audit_lines(const std::string& path, const py::dict& kw) {
    // A mesh that fails comes back as a result here, not as an exception. A bad option still
    // raises, since options_from() runs before any mesh is opened.
    const korvel::MapResult r = audited(path, kw, false);
    if (!r.report.empty()) return r.report;
    std::string why = r.failure_text();
    // Keeps the error line from having an empty reason when the result carries no text.
    if (why.empty()) why = path + ": not made";
    return korvel::json_failure(path, why);
}

// The audit's lines, raising FileError where the mesh was not read.
std::string audit(const std::string& path, const py::dict& kw) { return audited(path, kw, true).report; }

// The layout picture of path as an H x W x 4 RGBA array that owns its
// pixels (no copy is made on the way to numpy).
py::array layout(const std::string& path, const py::dict& kw) {
    korvel::Options o = options_from(kw);
    o.yes = true;
    // Has to outlive make(), because q.ground is a bare pointer to it.
    const std::unique_ptr<korvel::Ground> ground = ground_of(o);
    auto* rgba = new std::vector<std::uint8_t>();
    // From here the capsule owns the vector: each raise below frees it through the capsule, and on
    // success the array takes the capsule as its base, so the pixels live as long as the array
    // does.
    py::capsule owner(rgba, [](void* p) { delete static_cast<std::vector<std::uint8_t>*>(p); });
    int W = 0, H = 0, pictures = 0;
    korvel::MapRequest q;
    q.mesh = path;
    q.out = "layout.png";  // a PNG's alpha plane: a transparent ground without --over
    q.options = &o;
    q.ground = ground.get();
    // Called from inside make_map, so with the GIL released: it fills plain C++ memory only. The
    // image is copied out here, and W and H are kept for the array's shape.
    q.take_picture = [&](const images::image& I, const std::uint8_t* alpha) {
        if (pictures++) return;  // the first (a UDIM tile's of --tiles is refused below)
        W = I.X, H = I.Y;
        // Widened before multiplying, so that the product is not worked out in int. A 640 x 480
        // picture takes 1,228,800 bytes.
        rgba->resize(static_cast<std::size_t>(W) * static_cast<std::size_t>(H) * 4);
        std::uint8_t* out = rgba->data();
        for (int r = 0; r < H; ++r) {
            const images::pal3* row = I.Row(static_cast<short>(r));
            // The alpha plane has one byte a pixel and W bytes a row: at W = 640, row 2 starts at
            // byte 1280. Without a plane each pixel is written opaque, 255.
            const std::uint8_t* a = alpha ? alpha + static_cast<std::size_t>(r) * static_cast<std::size_t>(W) : nullptr;
            for (int c = 0; c < W; ++c, out += 4) {
                // Copied by field name, since pal3 does not hold to RGBA order: its constructor
                // takes blue, green, red.
                out[0] = row[c].red, out[1] = row[c].green, out[2] = row[c].blue;
                out[3] = a ? a[c] : 255;
            }
        }
    };
    // Checked before make(), so a call that would give several pictures is refused before anything
    // is drawn.
    if (o.tiles || o.split != korvel::Options::Split::none)
        raise(g_option_error, "layout() makes one picture: write() draws tiles and split parts");
    make(q);
    // make() can succeed without the callback having run; that becomes an error and not an empty 0
    // x 0 array.
    if (!pictures) raise(g_file_error, path + ": no picture was drawn");
    // Strides are in bytes: at W = 640 a row is 2560 apart, a pixel 4, a channel 1. data() is read
    // only now because the resize in the callback moved the buffer. Passing owner as the base is
    // what makes numpy use these pixels in place.
    return py::array(py::dtype::of<std::uint8_t>(), {H, W, 4}, {W * 4, 4, 1}, rgba->data(), owner);
}

// Writes the pictures of path into out as the command line would; the
// names written.
std::vector<std::string> write_pictures(const std::string& path, const std::string& out, bool replace, const py::dict& kw) {
    korvel::Options o = options_from(kw);
    // replace= stands in for -y, which is refused as a keyword: when false, a picture that already
    // exists is kept and the call fails.
    o.yes = replace;
    const std::unique_ptr<korvel::Ground> ground = ground_of(o);
    korvel::MapRequest q;
    q.mesh = path;
    q.out = out;
    q.options = &o;
    q.ground = ground.get();
    return make(q).written;
}

// A mesh's arrays, as numpy views of the mesh it keeps alive.
struct PyMesh {
    // The numpy views point straight into this mesh's vectors, so nothing may resize or reassign
    // them once read_mesh() has handed the mesh out.
    uv::Mesh m;
};

// Wraps v without copying. The array holds a reference to owner, the Python Mesh, so it stays
// valid after the caller drops the mesh; without a base pybind11 would copy the data. Empty
// strides mean tightly packed rows.
template <class T>
py::array view(const std::vector<T>& v, std::vector<py::ssize_t> shape, py::handle owner) {
    return py::array(py::dtype::of<T>(), shape, {}, v.data(), owner);
}

// n zeros of its own: the indices of a mesh all in its first material or object.
py::array zeros(std::size_t n) {
    // The new array's memory is uninitialised, hence the memset. It belongs to the array alone, so
    // no owner is needed, and each access to the property makes a fresh one.
    py::array_t<std::uint32_t> a(static_cast<py::ssize_t>(n));
    if (n) std::memset(a.mutable_data(), 0, n * sizeof(std::uint32_t));
    return a;
}

// Reads straight into the shared object that Python will hold, so the mesh's arrays are not copied
// on the way out.
std::shared_ptr<PyMesh> read_mesh(const std::string& path, unsigned uv_set) {
    auto p = std::make_shared<PyMesh>();
    uv::ReadOptions ro;
    ro.positions = true;
    ro.uv_set = uv_set;
    std::string why;
    uv::ReadResult r;
    {
        py::gil_scoped_release unlocked;
        // Unlocked reading is possible because no Python object refers to p yet, so no other
        // thread can reach the half-filled mesh.
        r = uv::read_mesh(path, p->m, ro, why);
    }
    if (r != uv::ReadResult::ok) {
        std::string text = uv::read_result_text(r);
        if (!why.empty()) text.append(": ").append(why);
        raise(g_file_error, path + ": " + text);
    }
    return p;
}

}  // namespace

PYBIND11_MODULE(_korvel, mod) {
    mod.doc() = "korvel's engine: UV audits, layout pictures and meshes (use the korvel package).";
    // The handler prints nothing, so the image library's messages stay off the script's terminal;
    // ground_of() asks last_message() and last_cause() for the words it puts in the exception.
    images::set_message_handler([](void*, const char*, const char*, unsigned) { return 1; });

    py::object builtins = py::module_::import("builtins");
    // Made first, as it is a base of the two classes below. With no base named, it derives from
    // Exception.
    g_error = PyErr_NewExceptionWithDoc("korvel.Error", "A mesh, picture or option korvel could not take.",
                                        nullptr, nullptr);
    // With two bases, a script can catch either korvel.Error or the built-in OSError. raise()
    // gives only a text, so errno on the exception is None.
    py::tuple file_bases = py::make_tuple(py::handle(g_error), builtins.attr("OSError"));
    g_file_error = PyErr_NewExceptionWithDoc("korvel.FileError", "A file korvel could not read or write.",
                                             file_bases.ptr(), nullptr);
    py::tuple option_bases = py::make_tuple(py::handle(g_error), builtins.attr("ValueError"));
    g_option_error = PyErr_NewExceptionWithDoc("korvel.OptionError", "An option korvel does not take.",
                                               option_bases.ptr(), nullptr);
    // The module takes references of its own; the globals keep theirs, so raise() still works if a
    // script deletes or rebinds these names.
    mod.attr("Error") = py::handle(g_error);
    mod.attr("FileError") = py::handle(g_file_error);
    mod.attr("OptionError") = py::handle(g_option_error);

    // In this and the other calls options is one plain dict argument, not **kwargs: the caller
    // gathers the keywords before calling.
    mod.def("audit", &audit, py::arg("path"), py::arg("options"),
            "The --report=json lines of the mesh at path (one, or one a part with split).");
    mod.def("audit_lines", &audit_lines, py::arg("path"), py::arg("options"),
            "The lines korvel --report=json -n prints for path, its error line included.");
    mod.def("layout", &layout, py::arg("path"), py::arg("options"), "The layout picture as H x W x 4 RGBA.");
    mod.def("write", &write_pictures, py::arg("path"), py::arg("out"), py::arg("replace"), py::arg("options"),
            "Writes the pictures of path as korvel -o out would; the names written.");
    // The same function audit_lines() falls back on, so a script can make an identical error line
    // for a failure of its own.
    mod.def("failure_line", &korvel::json_failure, py::arg("path"), py::arg("why"),
            "The line --report=json prints for a mesh that could not be audited.");
    mod.def("mesh_formats", &uv::mesh_formats, "The mesh formats this build reads, as file extensions.");
    mod.def("mesh_paths", &korvel::mesh_paths, py::arg("args"),
            "The meshes of paths, folders and @LIST files, in the command line's order, with the errors of the "
            "ones that cannot be listed.");

    // The shared_ptr holder matches what read_mesh() returns, so Python shares that very object.
    py::class_<PyMesh, std::shared_ptr<PyMesh>>(mod, "Mesh", "A mesh read by korvel: its arrays are numpy views.")
        .def_property_readonly("uv", [](py::object self) {
            // The getters of views take self as a Python object because the array needs it as its
            // base; the cast only borrows the mesh inside.
            const PyMesh& p = self.cast<const PyMesh&>();
            // Reads the vector of pairs as one run of doubles, which needs each element of vt to
            // be exactly two doubles with no padding: 3 coordinates make a 3 x 2 array over 48
            // bytes.
            return py::array(py::dtype::of<double>(), {static_cast<py::ssize_t>(p.m.vt.size()), py::ssize_t{2}},
                             {}, reinterpret_cast<const double*>(p.m.vt.data()), self);
        }, "Texture coordinates of the UV set read: N x 2 float64 (u, v).")
        .def_property_readonly("positions", [](py::object self) {
            const PyMesh& p = self.cast<const PyMesh&>();
            // The same for positions, so each element of v must be exactly three doubles, 24
            // bytes.
            return py::array(py::dtype::of<double>(), {static_cast<py::ssize_t>(p.m.v.size()), py::ssize_t{3}},
                             {}, reinterpret_cast<const double*>(p.m.v.data()), self);
        }, "3-D positions: N x 3 float64.")
        .def_property_readonly("face_ends", [](py::object self) {
            const PyMesh& p = self.cast<const PyMesh&>();
            // Face 0 has no end before it and starts at 0: ends of 3, 7 mean corners 0 to 2 for
            // face 0 and 3 to 6 for face 1.
            return view(p.m.faces.end, {static_cast<py::ssize_t>(p.m.faces.end.size())}, self);
        }, "Where each face's corners end in corners (face i: face_ends[i-1] .. face_ends[i]).")
        .def_property_readonly("corners", [](py::object self) {
            const PyMesh& p = self.cast<const PyMesh&>();
            return view(p.m.faces.corner, {static_cast<py::ssize_t>(p.m.faces.corner.size())}, self);
        }, "Each face corner's texture coordinate (an index into uv).")
        .def_property_readonly("corner_positions", [](py::object self) {
            const PyMesh& p = self.cast<const PyMesh&>();
            return view(p.m.faces.vertex, {static_cast<py::ssize_t>(p.m.faces.vertex.size())}, self);
        }, "Each face corner's position (an index into positions; 4294967295 for none).")
        .def_property_readonly("face_materials", [](py::object self) {
            const PyMesh& p = self.cast<const PyMesh&>();
            // An empty vector stands for every face being in material 0. Filling in zeros gives
            // scripts one entry a face, so they need no special case.
            if (p.m.faces.material.empty()) return zeros(p.m.faces.size());
            return view(p.m.faces.material, {static_cast<py::ssize_t>(p.m.faces.material.size())}, self);
        }, "Each face's material (an index into materials).")
        .def_property_readonly("face_objects", [](py::object self) {
            const PyMesh& p = self.cast<const PyMesh&>();
            if (p.m.faces.object.empty()) return zeros(p.m.faces.size());
            return view(p.m.faces.object, {static_cast<py::ssize_t>(p.m.faces.object.size())}, self);
        }, "Each face's object (an index into objects).")
        .def_property_readonly("materials", [](const PyMesh& p) { return p.m.materials; }, "Material names; [0] is ''.")
        .def_property_readonly("objects", [](const PyMesh& p) { return p.m.objects; }, "Object names; [0] is ''.")
        .def_property_readonly("uv_sets", [](const PyMesh& p) { return p.m.uv_sets; }, "How many UV sets the file has.")
        .def("__len__", [](const PyMesh& p) { return p.m.faces.size(); }, "The number of faces.")
        .def("__repr__", [](const PyMesh& p) {
            return "<korvel.Mesh: " + std::to_string(p.m.faces.size()) + " faces, " + std::to_string(p.m.vt.size()) +
                   " texture coordinates, " + std::to_string(p.m.v.size()) + " positions>";
        });
    // Registered after the class, so that pybind11 can name Mesh as the return type in this
    // function's signature.
    mod.def("read_mesh", &read_mesh, py::arg("path"), py::arg("uv_set") = 0u,
            "Reads the mesh at path with its positions.");
}
