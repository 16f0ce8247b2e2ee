#!/usr/bin/env python3
"""Writes small DirectX .x models from the file format's own description,
each in three encodings: text (fields ended by ';', array elements
separated by ',', comments and blank lines between objects), and binary
with 32- or 64-bit floats (16-bit little-endian token codes; names and
strings with their lengths; numbers in integer lists, code 6, and float
lists, code 7). A model is built once from the objects below and rendered
by both writers, so the encodings carry the same data:

    x_writer.py OUT_DIR             the models as <case>_text, _bin32, _bin64
    x_writer.py --assimp OUT_DIR    also .x files exported by Assimp
                                    (assimp-utils) from the B3D and OBJ
                                    models of the sibling writers
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile

# Binary token codes.
NAME, STRING, INT_LIST, FLOAT_LIST = 1, 2, 6, 7
OBRACE, CBRACE, SEMICOLON = 10, 11, 20


class Ints:
    """Integer fields in a row; in text each ends with ';', or, as an
    array of scalars, they are separated by ',' and the array ends ';'."""

    def __init__(self, *values, array=False):
        self.values, self.array = list(values), array


class Floats:
    def __init__(self, *values, array=False):
        self.values, self.array = list(values), array


class Rows:
    """An array of structures of numbers: each row's fields end with ';',
    rows are separated by ',' and the array ends with ';'. A row is a list
    of Ints/Floats."""

    def __init__(self, rows):
        self.rows = rows


class End:
    """The extra ';' that ends a structure in text (a matrix, a colour, a
    key); binary has no separators."""


class Str:
    def __init__(self, text):
        self.text = text


class Ref:
    """A reference to a named object: {Name}."""

    def __init__(self, name):
        self.name = name


class Obj:
    def __init__(self, kind, name, *members):
        self.kind, self.name, self.members = kind, name, list(members)


def number_text(v):
    return repr(float(v)) if isinstance(v, float) else str(v)


def fields_text(part):
    if isinstance(part, End):
        return ";"
    if isinstance(part, (Ints, Floats)):
        texts = [number_text(v) for v in part.values]
        return ",".join(texts) + ";" if part.array else "".join(t + ";" for t in texts)
    raise TypeError(part)


def text_of(member, indent):
    pad = "  " * indent
    if isinstance(member, (Ints, Floats, End)):
        return pad + fields_text(member) + "\n"
    if isinstance(member, Rows):
        rows = ["".join(fields_text(f) for f in row) for row in member.rows]
        return pad + (",\n" + pad).join(rows) + ";\n"
    if isinstance(member, Str):
        return pad + '"%s";\n' % member.text
    if isinstance(member, Ref):
        return pad + "{ %s }\n" % member.name
    if isinstance(member, Obj):
        head = member.kind + (" " + member.name if member.name else "")
        body = "".join(text_of(m, indent + 1) for m in member.members)
        return pad + head + " {\n" + body + pad + "}\n"
    raise TypeError(member)


def write_text(objects):
    out = "xof 0303txt 0032\n// written by x_writer.py\n"
    for o in objects:
        out += "\n# %s\n" % o.kind + text_of(o, 0)
    return out.encode()


def code(c):
    return struct.pack("<H", c)


def bin_name(text):
    raw = text.encode()
    return code(NAME) + struct.pack("<I", len(raw)) + raw


def numbers_of(member):
    """A member's numbers in file order as (kind, value) pairs."""
    if isinstance(member, End):
        return []
    if isinstance(member, Ints):
        return [("i", v) for v in member.values]
    if isinstance(member, Floats):
        return [("f", v) for v in member.values]
    if isinstance(member, Rows):
        return [n for row in member.rows for part in row for n in numbers_of(part)]
    return None


def binary_of(member, float_width):
    if isinstance(member, Str):
        raw = member.text.encode()
        return code(STRING) + struct.pack("<I", len(raw)) + raw + code(SEMICOLON)
    if isinstance(member, Ref):
        return code(OBRACE) + bin_name(member.name) + code(CBRACE)
    if isinstance(member, Obj):
        out = bin_name(member.kind)
        if member.name:
            out += bin_name(member.name)
        out += code(OBRACE)
        numbers = []

        def flush():
            # Runs of one kind go into one list, as writers of the format do.
            nonlocal out
            i = 0
            while i < len(numbers):
                kind = numbers[i][0]
                j = i
                while j < len(numbers) and numbers[j][0] == kind:
                    j += 1
                run = [v for _, v in numbers[i:j]]
                if kind == "i":
                    out += code(INT_LIST) + struct.pack("<I", len(run)) + struct.pack("<%dI" % len(run), *run)
                else:
                    fmt = "<%d%s" % (len(run), "f" if float_width == 4 else "d")
                    out += code(FLOAT_LIST) + struct.pack("<I", len(run)) + struct.pack(fmt, *run)
                i = j
            numbers.clear()

        for m in member.members:
            n = numbers_of(m)
            if n is not None:
                numbers.extend(n)
                continue
            flush()
            out += binary_of(m, float_width)
        flush()
        return out + code(CBRACE)
    raise TypeError(member)


def write_binary(objects, float_width):
    out = b"xof 0303bin " + (b"0032" if float_width == 4 else b"0064")
    return out + b"".join(binary_of(o, float_width) for o in objects)


# Models, one function each.

IDENTITY = [1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0]


def matrix(tx=0.0, ty=0.0, tz=0.0):
    m = list(IDENTITY)
    m[12:15] = [tx, ty, tz]
    return Obj("FrameTransformMatrix", None, Floats(*m, array=True), End())


def mesh(name, positions, faces, *children):
    return Obj("Mesh", name, Ints(len(positions)), Rows([[Floats(*p)] for p in positions]),
               Ints(len(faces)), Rows([[Ints(len(f)), Ints(*f, array=True)] for f in faces]), *children)


QUAD = [(0.0, 0.0, 0.0), (1.0, 0.0, 0.0), (1.0, 1.0, 0.0), (0.0, 1.0, 0.0)]


def model_quad():
    """A quad face and a triangle, with normals and texture coordinates."""
    points = QUAD + [(0.5, 2.0, 0.25)]
    normals = Obj("MeshNormals", None, Ints(1), Rows([[Floats(0.0, 0.0, -1.0)]]), Ints(2),
                  Rows([[Ints(4), Ints(0, 0, 0, 0, array=True)], [Ints(3), Ints(0, 0, 0, array=True)]]))
    coords = Obj("MeshTextureCoords", None, Ints(5), Rows([[Floats(p[0], 1.0 - p[1])] for p in points]))
    return [Obj("Frame", "Body", matrix(), mesh("quad", points, [[0, 1, 2, 3], [3, 2, 4]], normals, coords))]


def model_two_materials():
    """Two materials over a quad's two triangles: the shared corners are
    copied into both buffers."""
    materials = Obj("MeshMaterialList", None, Ints(2), Ints(2), Ints(0, 1, array=True),
                    Obj("Material", "red", Floats(1.0, 0.0, 0.0, 1.0), End(), Floats(8.0),
                        Floats(1.0, 1.0, 1.0), End(), Floats(0.0, 0.0, 0.0), End()),
                    Obj("Material", "blue", Floats(0.0, 0.0, 1.0, 0.5), End(), Floats(0.0),
                        Floats(0.0, 0.0, 0.0), End(), Floats(0.0, 0.0, 0.0), End()))
    return [mesh("split", QUAD, [[0, 1, 2], [0, 2, 3]], materials)]


def model_moved_frames():
    """Nested frames moved by their matrices; the mesh in the inner frame
    moves rigidly with it."""
    inner = Obj("Frame", "Inner", matrix(0.0, 2.0, 0.0), mesh("box", QUAD + [(0.5, 0.5, 1.5)],
                                                               [[0, 1, 4], [1, 2, 4], [2, 3, 4], [3, 0, 4]]))
    return [Obj("Frame", "Outer", matrix(1.0, 0.0, -3.0), inner)]


def model_skinned_arm():
    """Two frames, a strip weighted to both, position and rotation keys."""
    points = [(float(x), float(y), 0.0) for y in range(3) for x in range(2)]
    faces = [[0, 1, 3, 2], [2, 3, 5, 4]]
    weights = [Obj("SkinWeights", None, Str(joint), Ints(len(ids)), Ints(*ids, array=True),
                   Floats(*w, array=True), Floats(*IDENTITY, array=True), End())
               for joint, ids, w in (("Root", [0, 1, 2, 3], [1.0, 1.0, 0.5, 0.5]),
                                     ("Arm", [2, 3, 4, 5], [0.5, 0.5, 1.0, 1.0]))]
    header = Obj("XSkinMeshHeader", None, Ints(2, 4, 2))
    frames = Obj("Frame", "Root", matrix(), Obj("Frame", "Arm", matrix(0.0, 1.0, 0.0)),
                 mesh("strip", points, faces, header, *weights))
    keys = Obj("AnimationSet", "wave",
               Obj("Animation", None, Ref("Arm"),
                   Obj("AnimationKey", None, Ints(0), Ints(2),
                       Rows([[Ints(0), Ints(4), Floats(1.0, 0.0, 0.0, 0.0, array=True), End()],
                             [Ints(20), Ints(4), Floats(0.7071068, 0.0, 0.0, 0.7071068, array=True), End()]]))),
               Obj("Animation", None, Ref("Root"),
                   Obj("AnimationKey", None, Ints(2), Ints(2),
                       Rows([[Ints(0), Ints(3), Floats(0.0, 0.0, 0.0, array=True), End()],
                             [Ints(20), Ints(3), Floats(0.0, 2.0, 0.0, array=True), End()]]))))
    return [Obj("AnimTicksPerSecond", None, Ints(20)), frames, keys]


MODELS = {
    "writer_quad": model_quad,
    "writer_two_materials": model_two_materials,
    "writer_moved_frames": model_moved_frames,
    "writer_skinned_arm": model_skinned_arm,
}


def write_models(out):
    for name, make in MODELS.items():
        objects = make()
        for suffix, data in (("text", write_text(objects)), ("bin32", write_binary(objects, 4)),
                             ("bin64", write_binary(objects, 8))):
            with open(os.path.join(out, "%s_%s" % (name, suffix)), "wb") as f:
                f.write(data)


def write_assimp_exports(out):
    """Assimp as a second maker of .x files, from the sibling writers'
    models (only those it imports)."""
    here = os.path.dirname(os.path.abspath(__file__))
    sys.path.insert(0, here)
    import b3d_writer
    import obj_writer
    sources = [(n, "b3d", d) for n, d in b3d_writer.models()] + \
        [(n, "obj", t.encode()) for n, t in obj_writer.models()]
    wanted = {"grid_with_normals", "moved_nodes", "shared_vertices", "grid_corners", "pentagon",
              "materials_groups"}
    with tempfile.TemporaryDirectory() as work:
        for name, ext, data in sources:
            if name not in wanted:
                continue
            src = os.path.join(work, "%s.%s" % (name, ext))
            with open(src, "wb") as f:
                f.write(data)
            dst = os.path.join(work, "%s_%s.x" % (name, ext))
            subprocess.run(["assimp", "export", src, dst, "-fx"], check=True, capture_output=True)
            shutil.copyfile(dst, os.path.join(out, "assimp_%s_%s" % (name, ext)))


def main():
    args = sys.argv[1:]
    assimp = "--assimp" in args
    args = [a for a in args if a != "--assimp"]
    if len(args) != 1:
        sys.exit(__doc__)
    os.makedirs(args[0], exist_ok=True)
    write_models(args[0])
    if assimp:
        write_assimp_exports(args[0])


if __name__ == "__main__":
    main()
