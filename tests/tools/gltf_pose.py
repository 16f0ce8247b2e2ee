#!/usr/bin/env python3
"""Poses a skinned glTF 2.0 model as the glTF 2.0 format defines it,
in double precision and in glTF's own right-handed axes, sharing nothing
with the engine: every node's local transform from its translation,
rotation and scale, animated by the first animation's channels (LINEAR:
linear for vectors, spherical for rotations; STEP: the key at or before
the time), global transforms down the scene's node tree, and each vertex
of the first skinned node's first primitive moved by the weighted sum of
its joints' global transform times inverse bind matrix.

    gltf_pose.py FILE SKIP TIME...

SKIP leading bytes of FILE are ignored (the fuzz seeds' selector byte);
FILE is a .gltf with data URIs or a .glb. Prints, per time, one line per
vertex: "time x y z".
"""
import base64
import json
import math
import struct
import sys

COMPONENTS = {"SCALAR": 1, "VEC2": 2, "VEC3": 3, "VEC4": 4, "MAT4": 16}
FORMATS = {5120: "b", 5121: "B", 5122: "h", 5123: "H", 5125: "I", 5126: "f"}
NORMALISE = {5121: 255.0, 5123: 65535.0}


def load(data):
    if data[:4] == b"glTF":
        length = struct.unpack_from("<I", data, 12)[0]
        doc = json.loads(data[20:20 + length])
        rest = 20 + length
        bin_length = struct.unpack_from("<I", data, rest)[0]
        blobs = [data[rest + 8:rest + 8 + bin_length]]
    else:
        doc = json.loads(data)
        blobs = [base64.b64decode(b["uri"].split(",", 1)[1]) for b in doc["buffers"]]
    return doc, blobs


def accessor(doc, blobs, index):
    a = doc["accessors"][index]
    view = doc["bufferViews"][a["bufferView"]]
    fmt = FORMATS[a["componentType"]]
    width = COMPONENTS[a["type"]]
    size = struct.calcsize(fmt)
    stride = view.get("byteStride", size * width)
    start = view.get("byteOffset", 0) + a.get("byteOffset", 0)
    blob = blobs[view["buffer"]]
    out = []
    for i in range(a["count"]):
        out.append(struct.unpack_from("<%d%s" % (width, fmt), blob, start + i * stride))
    return out


def weights_of(doc, blobs, index):
    a = doc["accessors"][index]
    rows = accessor(doc, blobs, index)
    scale = NORMALISE.get(a["componentType"])
    return [tuple(v / scale for v in r) for r in rows] if scale else rows


def mat_mul(a, b):
    """Column-major 4 x 4 (element 4c + r), as glTF stores matrices."""
    return [sum(a[4 * k + r] * b[4 * c + k] for k in range(4)) for c in range(4) for r in range(4)]


def trs(t, q, s):
    x, y, z, w = q
    n = math.sqrt(x * x + y * y + z * z + w * w) or 1.0
    x, y, z, w = x / n, y / n, z / n, w / n
    r = [1 - 2 * (y * y + z * z), 2 * (x * y + z * w), 2 * (x * z - y * w), 0,
         2 * (x * y - z * w), 1 - 2 * (x * x + z * z), 2 * (y * z + x * w), 0,
         2 * (x * z + y * w), 2 * (y * z - x * w), 1 - 2 * (x * x + y * y), 0,
         0, 0, 0, 1]
    for c in range(3):
        for row in range(3):
            r[4 * c + row] *= s[c]
    r[12:15] = t
    return r


def slerp(a, b, u):
    d = sum(x * y for x, y in zip(a, b))
    if d < 0:
        b, d = [-c for c in b], -d
    if d > 0.9995:
        q = [x + (y - x) * u for x, y in zip(a, b)]
    else:
        theta = math.acos(d)
        ka, kb = math.sin((1 - u) * theta), math.sin(u * theta)
        q = [(x * ka + y * kb) / math.sin(theta) for x, y in zip(a, b)]
    n = math.sqrt(sum(c * c for c in q))
    return [c / n for c in q]


def sample(times, values, path, interpolation, t):
    if t <= times[0]:
        return list(values[0])
    if t >= times[-1]:
        return list(values[-1])
    k = max(i for i in range(len(times)) if times[i] <= t)
    if interpolation == "STEP":
        return list(values[k])
    u = (t - times[k]) / (times[k + 1] - times[k])
    if path == "rotation":
        return slerp(values[k], values[k + 1], u)
    return [x + (y - x) * u for x, y in zip(values[k], values[k + 1])]


def pose(doc, blobs, t):
    nodes = doc["nodes"]
    local = []
    animated = {}
    for channel in doc["animations"][0]["channels"] if doc.get("animations") else []:
        s = doc["animations"][0]["samplers"][channel["sampler"]]
        times = [v[0] for v in accessor(doc, blobs, s["input"])]
        values = accessor(doc, blobs, s["output"])
        target = channel["target"]
        animated[(target["node"], target["path"])] = sample(times, values, target["path"],
                                                            s.get("interpolation", "LINEAR"), t)
    for i, n in enumerate(nodes):
        if "matrix" in n:
            local.append(list(n["matrix"]))
            continue
        local.append(trs(animated.get((i, "translation"), n.get("translation", [0, 0, 0])),
                         animated.get((i, "rotation"), n.get("rotation", [0, 0, 0, 1])),
                         animated.get((i, "scale"), n.get("scale", [1, 1, 1]))))
    identity = trs([0, 0, 0], [0, 0, 0, 1], [1, 1, 1])
    world = [None] * len(nodes)

    def walk(i, parent):
        world[i] = mat_mul(parent, local[i])
        for c in nodes[i].get("children", []):
            walk(c, world[i])

    # Without scenes every node that is nobody's child is a root.
    children = {c for n in nodes for c in n.get("children", [])}
    for root in range(len(nodes)):
        if root not in children:
            walk(root, identity)

    skinned = next(n for n in nodes if "skin" in n and "mesh" in n)
    skin = doc["skins"][skinned["skin"]]
    ibms = accessor(doc, blobs, skin["inverseBindMatrices"]) if "inverseBindMatrices" in skin \
        else [identity] * len(skin["joints"])
    joint_matrices = [mat_mul(world[j], list(ibm)) for j, ibm in zip(skin["joints"], ibms)]
    attributes = doc["meshes"][skinned["mesh"]]["primitives"][0]["attributes"]
    positions = accessor(doc, blobs, attributes["POSITION"])
    joints = accessor(doc, blobs, attributes["JOINTS_0"])
    weights = weights_of(doc, blobs, attributes["WEIGHTS_0"])
    out = []
    for p, js, ws in zip(positions, joints, weights):
        m = [0.0] * 16
        for j, w in zip(js, ws):
            if w:
                m = [a + w * b for a, b in zip(m, joint_matrices[j])]
        out.append([sum(m[4 * c + r] * v for c, v in enumerate(list(p) + [1.0])) for r in range(3)])
    return out


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    with open(sys.argv[1], "rb") as f:
        data = f.read()[int(sys.argv[2]):]
    doc, blobs = load(data)
    for text in sys.argv[3:]:
        t = float(text)
        for p in pose(doc, blobs, t):
            print("%s %.9g %.9g %.9g" % (text, p[0], p[1], p[2]))


if __name__ == "__main__":
    main()
