#!/usr/bin/env python3
"""Small glTF 2.0 model files for the model reader's tests, written with
json and struct alone from the glTF 2.0 schema and the engine's reading
rules, never from the reader's code.

Every case is one function that builds one document, so a failing case
shows the document it made. A case says what the engine's reader must do
with it ("document", or the error text it must raise) and whether the
glTF validator must find the file valid; where the engine's rules refuse
what the schema allows (or the other way round), the case names that as a
known divergence.

Usage: gltf_fixtures.py OUT_DIR
Writes OUT_DIR/<case>.gltf or .glb, the .glb twins of the accepted text
fixtures (the binary chunk carrying the first buffer), and
OUT_DIR/manifest.json: a list of
  {"file", "expect" ("document" or the error text), "kind" ("runtime",
   "out-of-range" or "bad-optional"), "schema_valid", "divergence",
   "assimp_refuses"}.
"""
import base64
import json
import os
import struct
import sys
import zlib

INVALID = 'invalid glTF'
KEY_NOT_FOUND = 'unordered_map::at: key not found'
PAST_END = 'vector'
NO_LIST = 'bad_optional_access'

FLOAT = 5126
UNSIGNED_SHORT = 5123
UNSIGNED_BYTE = 5121
ARRAY_BUFFER = 34962
ELEMENT_ARRAY_BUFFER = 34963

CASES = []


def case(expect='document', kind='runtime', schema_valid=None, divergence=None, glb_twin=False,
         assimp_refuses=None):
    """Registers a fixture. schema_valid defaults to whether the reader
    accepts it; a divergence names the rule the reader follows instead;
    assimp_refuses says why Assimp does not import a valid file."""
    def register(fn):
        valid = (expect == 'document') if schema_valid is None else schema_valid
        CASES.append(dict(fn=fn, expect=expect, kind=kind, schema_valid=valid,
                          divergence=divergence, glb_twin=glb_twin,
                          assimp_refuses=assimp_refuses))
        return fn
    return register


# --- Binary helpers ---------------------------------------------------------

def floats(*values):
    return struct.pack('<%df' % len(values), *values)


def ushorts(*values):
    return struct.pack('<%dH' % len(values), *values)


def pad4(data, fill=b'\0'):
    return data + fill * (-len(data) % 4)


def data_uri(data):
    return 'data:application/octet-stream;base64,' + base64.b64encode(data).decode('ascii')


class Blob:
    """One buffer assembled from aligned parts, each becoming a view."""

    def __init__(self):
        self.data = b''
        self.views = []

    def view(self, data, target=None, stride=None):
        self.data = pad4(self.data)
        v = {'buffer': 0, 'byteOffset': len(self.data), 'byteLength': len(data)}
        if target is not None:
            v['target'] = target
        if stride is not None:
            v['byteStride'] = stride
        self.data += data
        self.views.append(v)
        return len(self.views) - 1

    def buffer(self):
        return {'byteLength': len(self.data), 'uri': data_uri(self.data)}


def vec_bounds(values, width):
    rows = [values[i:i + width] for i in range(0, len(values), width)]
    return ([min(c) for c in zip(*rows)], [max(c) for c in zip(*rows)])


def float_accessor(view, values, type_, width, bounds=False):
    a = {'bufferView': view, 'componentType': FLOAT, 'count': len(values) // width, 'type': type_}
    if bounds:
        a['min'], a['max'] = vec_bounds(values, width)
    return a


def asset():
    return {'version': '2.0', 'generator': 'gltf_fixtures.py'}


TRIANGLE = [0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0, 0.0]


def triangle_parts(extra_attributes=None):
    """A document with one indexed triangle; returns it and its blob."""
    blob = Blob()
    pos = blob.view(floats(*TRIANGLE), ARRAY_BUFFER)
    idx = blob.view(ushorts(0, 1, 2), ELEMENT_ARRAY_BUFFER)
    accessors = [float_accessor(pos, TRIANGLE, 'VEC3', 3, bounds=True),
                 {'bufferView': idx, 'componentType': UNSIGNED_SHORT, 'count': 3, 'type': 'SCALAR'}]
    attributes = {'POSITION': 0}
    for name, (data, type_, width) in (extra_attributes or {}).items():
        v = blob.view(floats(*data), ARRAY_BUFFER)
        accessors.append(float_accessor(v, data, type_, width))
        attributes[name] = len(accessors) - 1
    doc = {
        'asset': asset(),
        'scene': 0,
        'scenes': [{'nodes': [0]}],
        'nodes': [{'mesh': 0, 'name': 'triangle'}],
        'meshes': [{'primitives': [{'attributes': attributes, 'indices': 1}]}],
        'accessors': accessors,
    }
    return doc, blob


def finish(doc, blob):
    doc['buffers'] = [blob.buffer()]
    doc['bufferViews'] = blob.views
    return doc


def png_1x1():
    def chunk(kind, data):
        return (struct.pack('>I', len(data)) + kind + data +
                struct.pack('>I', zlib.crc32(kind + data) & 0xFFFFFFFF))
    ihdr = struct.pack('>IIBBBBB', 1, 1, 8, 2, 0, 0, 0)
    idat = zlib.compress(b'\0\xff\x80\x00')
    return b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', ihdr) + chunk(b'IDAT', idat) + chunk(b'IEND', b'')


# --- Documents the reader accepts -------------------------------------------

@case(assimp_refuses='Assimp imports nothing without a scene')
def asset_only():
    return {'asset': {'version': '2.0'}}


@case(glb_twin=True)
def triangle():
    return finish(*triangle_parts())


@case(glb_twin=True)
def textured_triangle():
    doc, blob = triangle_parts({'TEXCOORD_0': ([0.0, 0.0, 1.0, 0.0, 0.0, 1.0], 'VEC2', 2),
                                'NORMAL': ([0.0, 0.0, 1.0] * 3, 'VEC3', 3)})
    doc['meshes'][0]['primitives'][0]['material'] = 0
    doc['materials'] = [{
        'name': 'stone',
        'pbrMetallicRoughness': {'baseColorFactor': [1, 0.5, 0.25, 1],
                                 'baseColorTexture': {'index': 0},
                                 'metallicFactor': 0, 'roughnessFactor': 0.75},
        'normalTexture': {'index': 0, 'scale': 0.5},
        'emissiveFactor': [0, 0, 0.125],
        'alphaMode': 'MASK', 'alphaCutoff': 0.25, 'doubleSided': True,
    }]
    doc['textures'] = [{'sampler': 0, 'source': 0}]
    doc['samplers'] = [{'magFilter': 9728, 'minFilter': 9986, 'wrapS': 33071, 'wrapT': 33648}]
    doc['images'] = [{'uri': 'data:image/png;base64,' + base64.b64encode(png_1x1()).decode('ascii')}]
    return finish(doc, blob)


@case(glb_twin=True)
def skinned_and_animated():
    blob = Blob()
    positions = TRIANGLE
    joints = bytes([0, 1, 0, 0] * 3)
    weights = [0.5, 0.5, 0.0, 0.0] * 3
    identity = [1.0, 0, 0, 0, 0, 1.0, 0, 0, 0, 0, 1.0, 0, 0, 0, 0, 1.0]
    times = [0.0, 1.0]
    rotations = [0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.70710677, 0.70710677]
    pos = blob.view(floats(*positions), ARRAY_BUFFER)
    jnt = blob.view(joints, ARRAY_BUFFER)
    wgt = blob.view(floats(*weights), ARRAY_BUFFER)
    ibm = blob.view(floats(*(identity * 2)))
    tim = blob.view(floats(*times))
    rot = blob.view(floats(*rotations))
    accessors = [
        float_accessor(pos, positions, 'VEC3', 3, bounds=True),
        {'bufferView': jnt, 'componentType': UNSIGNED_BYTE, 'count': 3, 'type': 'VEC4'},
        float_accessor(wgt, weights, 'VEC4', 4),
        float_accessor(ibm, identity * 2, 'MAT4', 16),
        float_accessor(tim, times, 'SCALAR', 1, bounds=True),
        float_accessor(rot, rotations, 'VEC4', 4),
    ]
    doc = {
        'asset': asset(),
        'scene': 0,
        'scenes': [{'nodes': [0, 1]}],
        'nodes': [
            {'mesh': 0, 'skin': 0},
            {'children': [2], 'translation': [0, 1, 0]},
            {'rotation': [0, 0, 0, 1], 'scale': [1, 2, 1]},
        ],
        'meshes': [{'primitives': [{'attributes': {'POSITION': 0, 'JOINTS_0': 1, 'WEIGHTS_0': 2}}]}],
        'skins': [{'joints': [1, 2], 'inverseBindMatrices': 3, 'skeleton': 1}],
        'animations': [{'name': 'bend', 'channels': [{'sampler': 0, 'target': {'node': 2, 'path': 'rotation'}}],
                        'samplers': [{'input': 4, 'output': 5, 'interpolation': 'LINEAR'}]}],
        'accessors': accessors,
    }
    return finish(doc, blob)


@case()
def morph_targets():
    doc, blob = triangle_parts()
    moved = [0.0, 0.0, 0.5] * 3
    v = blob.view(floats(*moved), ARRAY_BUFFER)
    doc['accessors'].append(float_accessor(v, moved, 'VEC3', 3, bounds=True))
    doc['meshes'][0]['primitives'][0]['targets'] = [{'POSITION': 2}]
    doc['meshes'][0]['weights'] = [0.5]
    return finish(doc, blob)


@case()
def sparse_positions():
    doc, blob = triangle_parts()
    idx = blob.view(ushorts(1, 2))
    val = blob.view(floats(2.0, 0.0, 0.0, 0.0, 2.0, 0.0))
    doc['accessors'].append({'componentType': FLOAT, 'count': 3, 'type': 'VEC3',
                             'min': [0, 0, 0], 'max': [2, 2, 0],
                             'sparse': {'count': 2,
                                        'indices': {'bufferView': idx, 'componentType': UNSIGNED_SHORT},
                                        'values': {'bufferView': val}}})
    doc['meshes'][0]['primitives'][0]['attributes']['POSITION'] = 2
    return finish(doc, blob)


@case(assimp_refuses='Assimp imports nothing without a mesh')
def cameras():
    return {'asset': asset(),
            'nodes': [{'camera': 0}, {'camera': 1, 'matrix': [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 0, 0, 1]}],
            'scenes': [{'nodes': [0, 1]}],
            'cameras': [{'type': 'perspective', 'perspective': {'yfov': 0.8, 'znear': 0.1, 'aspectRatio': 1.5}},
                        {'type': 'orthographic', 'orthographic': {'xmag': 1, 'ymag': 1, 'zfar': 10, 'znear': 0}}]}


@case(assimp_refuses='Assimp wants count x stride bytes, though the last element needs only its own 12')
def strided_positions():
    # Three VEC3 floats 16 bytes apart: 44 bytes are enough.
    blob = Blob()
    data = b''.join(floats(*TRIANGLE[i:i + 3]) + b'\0' * 4 for i in range(0, 9, 3))[:44]
    v = blob.view(data, ARRAY_BUFFER, stride=16)
    doc = {'asset': asset(),
           'meshes': [{'primitives': [{'attributes': {'POSITION': 0}}]}],
           'nodes': [{'mesh': 0}], 'scenes': [{'nodes': [0]}],
           'accessors': [float_accessor(v, TRIANGLE, 'VEC3', 3, bounds=True)]}
    return finish(doc, blob)


# --- Documents the reader refuses ---------------------------------------------

@case(expect=INVALID)
def no_asset():
    return {'scenes': [{}]}


@case(expect=INVALID)
def asset_version_number():
    return {'asset': {'version': 2}}


@case(expect=INVALID)
def empty_meshes():
    return {'asset': asset(), 'meshes': []}


@case(expect=INVALID)
def accessor_count_zero():
    return {'asset': asset(), 'accessors': [{'componentType': FLOAT, 'count': 0, 'type': 'SCALAR'}]}


@case(expect=KEY_NOT_FOUND, kind='out-of-range')
def accessor_component_type_5124():
    return {'asset': asset(), 'accessors': [{'componentType': 5124, 'count': 1, 'type': 'SCALAR'}]}


@case(expect=INVALID)
def accessor_max_too_short():
    return {'asset': asset(),
            'accessors': [{'componentType': FLOAT, 'count': 1, 'type': 'VEC3', 'max': [1, 2], 'min': [0, 0]}]}


@case(expect=INVALID)
def duplicate_extensions_used():
    return {'asset': asset(), 'extensionsUsed': ['KHR_materials_unlit', 'KHR_materials_unlit']}


@case(expect=INVALID)
def node_matrix_and_scale():
    return {'asset': asset(), 'nodes': [{'matrix': [1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1],
                                         'scale': [1, 1, 1]}]}


@case(expect=INVALID)
def node_rotation_of_three():
    return {'asset': asset(), 'nodes': [{'rotation': [0, 0, 1]}]}


@case(expect=INVALID)
def node_duplicate_children():
    return {'asset': asset(), 'nodes': [{'children': [1, 1]}, {}]}


@case(expect=INVALID)
def node_with_two_parents():
    return {'asset': asset(), 'nodes': [{'children': [2]}, {'children': [2]}, {}]}


@case(expect=PAST_END, kind='out-of-range')
def node_child_past_end():
    return {'asset': asset(), 'nodes': [{'children': [1]}]}


@case(expect=INVALID)
def node_skin_without_mesh():
    doc = skinned_and_animated()
    del doc['nodes'][0]['mesh']
    return doc


@case(expect=NO_LIST, kind='bad-optional')
def accessor_view_without_views():
    return {'asset': asset(), 'accessors': [{'bufferView': 0, 'componentType': FLOAT, 'count': 1, 'type': 'SCALAR'}]}


@case(expect=INVALID)
def strided_view_one_byte_short():
    doc = strided_positions()
    doc['bufferViews'][0]['byteLength'] = 43
    doc['buffers'][0]['byteLength'] = 43
    doc['buffers'][0]['uri'] = data_uri(base64.b64decode(doc['buffers'][0]['uri'].split(',')[1])[:43])
    return doc


@case(expect=INVALID)
def view_past_buffer():
    doc = triangle()
    doc['bufferViews'][1]['byteLength'] += 4
    return doc


@case(expect=INVALID)
def buffer_shorter_than_claimed():
    doc = triangle()
    doc['buffers'][0]['byteLength'] += 4
    return doc


@case(expect=INVALID)
def attribute_counts_differ():
    doc = textured_triangle()
    doc['accessors'][2]['count'] = 2
    return doc


@case(expect=INVALID)
def joints_without_weights():
    doc = skinned_and_animated()
    del doc['meshes'][0]['primitives'][0]['attributes']['WEIGHTS_0']
    return doc


@case(expect=INVALID)
def sampler_input_vec3():
    doc = skinned_and_animated()
    doc['animations'][0]['samplers'][0]['input'] = 0
    return doc


@case(expect=INVALID)
def channel_sampler_past_end():
    doc = skinned_and_animated()
    doc['animations'][0]['channels'][0]['sampler'] = 1
    return doc


@case(expect=INVALID)
def scene_past_end():
    doc = triangle()
    doc['scene'] = 1
    return doc


@case(expect=KEY_NOT_FOUND, kind='out-of-range')
def alpha_mode_lower_case():
    return {'asset': asset(), 'materials': [{'alphaMode': 'opaque'}]}


@case(expect=INVALID)
def emissive_factor_above_one():
    return {'asset': asset(), 'materials': [{'emissiveFactor': [0, 1.5, 0]}]}


@case(expect=INVALID)
def camera_without_type():
    return {'asset': asset(), 'cameras': [{'perspective': {'yfov': 1, 'znear': 0.1}}]}


@case(expect=INVALID)
def normal_texture_of_missing_set():
    doc = textured_triangle()
    doc['materials'][0]['normalTexture']['texCoord'] = 1
    return doc


@case(expect='unsupported URI: triangle.bin')
def external_buffer():
    doc = triangle()
    doc['buffers'][0]['uri'] = 'triangle.bin'
    return doc


# --- Known divergences from the schema ------------------------------------

@case(expect=INVALID, schema_valid=True,
      divergence='sampler outputs must match their inputs one to one; morph weights carry one per target')
def weights_animation_of_two_targets():
    doc = morph_targets()
    doc['meshes'][0]['primitives'][0]['targets'].append({'POSITION': 2})
    doc['meshes'][0]['weights'] = [0.5, 0.5]
    blob = base64.b64decode(doc['buffers'][0]['uri'].split(',')[1])
    blob = pad4(blob)
    times_at = len(blob)
    blob += floats(0.0, 1.0)
    weights_at = len(blob)
    blob += floats(0.0, 1.0, 1.0, 0.0)
    doc['buffers'][0] = {'byteLength': len(blob), 'uri': data_uri(blob)}
    doc['bufferViews'] += [{'buffer': 0, 'byteOffset': times_at, 'byteLength': 8},
                           {'buffer': 0, 'byteOffset': weights_at, 'byteLength': 16}]
    n = len(doc['bufferViews'])
    doc['accessors'] += [{'bufferView': n - 2, 'componentType': FLOAT, 'count': 2, 'type': 'SCALAR',
                          'min': [0], 'max': [1]},
                         {'bufferView': n - 1, 'componentType': FLOAT, 'count': 4, 'type': 'SCALAR'}]
    a = len(doc['accessors'])
    doc['animations'] = [{'channels': [{'sampler': 0, 'target': {'node': 0, 'path': 'weights'}}],
                          'samplers': [{'input': a - 2, 'output': a - 1}]}]
    return doc


@case(schema_valid=False, divergence='nodes whose parents form a cycle pass the hierarchy test')
def node_cycle():
    return {'asset': asset(), 'nodes': [{'children': [1]}, {'children': [0]}]}


# --- Writing ---------------------------------------------------------------------

GLB_MAGIC = 0x46546C67
CHUNK_JSON = 0x4E4F534A
CHUNK_BIN = 0x004E4942


def glb(doc, binary):
    """The binary container: the JSON chunk padded with spaces, the binary
    chunk with zeros."""
    text = pad4(json.dumps(doc, separators=(',', ':')).encode('utf-8'), b' ')
    body = struct.pack('<II', len(text), CHUNK_JSON) + text
    if binary is not None:
        binary = pad4(binary)
        body += struct.pack('<II', len(binary), CHUNK_BIN) + binary
    return struct.pack('<III', GLB_MAGIC, 2, 12 + len(body)) + body


def glb_twin(doc):
    """The same document with its first buffer moved into the binary chunk."""
    doc = json.loads(json.dumps(doc))
    uri = doc['buffers'][0].pop('uri')
    return glb(doc, base64.b64decode(uri.split(',', 1)[1]))


def write_all(out_dir):
    os.makedirs(out_dir, exist_ok=True)
    manifest = []

    def add(file_name, data, c):
        with open(os.path.join(out_dir, file_name), 'wb') as f:
            f.write(data)
        manifest.append({'file': file_name, 'expect': c['expect'], 'kind': c['kind'],
                         'schema_valid': c['schema_valid'], 'divergence': c['divergence'],
                         'assimp_refuses': c['assimp_refuses']})

    for c in CASES:
        name = c['fn'].__name__
        doc = c['fn']()
        add(name + '.gltf', json.dumps(doc, indent=1).encode('utf-8'), c)
        if c['glb_twin']:
            add(name + '.glb', glb_twin(doc), c)
    with open(os.path.join(out_dir, 'manifest.json'), 'w') as f:
        json.dump(manifest, f, indent=1)


if __name__ == '__main__':
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    write_all(sys.argv[1])
