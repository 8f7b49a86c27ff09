#!/usr/bin/env python3
"""Writes the seeds of the scene fuzz target: fuzz/regressions/scene/seeds,
one small model of each format read through assimp (a textured quad, or
two triangles), each after the byte that tells the target its format
(scene_fuzzer.cpp: bits 0-2 the format, bit 3 positions, bit 4 UV set 1).

Usage: fuzz/make-scene-seeds.py   (from anywhere; rewrites these seeds)
"""
import base64
import json
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "regressions", "scene", "seeds")
GLB, GLTF, PLY, FBX, DAE, TDS = range(6)
POSITIONS = 8

# A unit quad; its texture coordinates as OBJ counts v (up).
XYZ = [(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0)]
UV = [(0.125, 0.25), (0.75, 0.25), (0.75, 0.875), (0.125, 0.875)]
TRIANGLES = [(0, 1, 2), (0, 2, 3)]


def gltf_parts():
    """The quad's glTF JSON (as a dict) and its one buffer; glTF counts v down."""
    pos = b"".join(struct.pack("<3f", *p) for p in XYZ)
    uv = b"".join(struct.pack("<2f", u, 1 - v) for u, v in UV)
    idx = b"".join(struct.pack("<3H", *t) for t in TRIANGLES) + b"\0\0"
    buf = pos + uv + idx
    views = [{"buffer": 0, "byteOffset": 0, "byteLength": len(pos)},
             {"buffer": 0, "byteOffset": len(pos), "byteLength": len(uv)},
             {"buffer": 0, "byteOffset": len(pos) + len(uv), "byteLength": 12}]
    doc = {
        "asset": {"version": "2.0"}, "scene": 0, "scenes": [{"nodes": [0]}],
        "nodes": [{"name": "quad", "mesh": 0, "translation": [1, 2, 3]}],
        "meshes": [{"primitives": [{"attributes": {"POSITION": 0, "TEXCOORD_0": 1}, "indices": 2, "material": 0}]}],
        "materials": [{"name": "paint"}],
        "buffers": [{"byteLength": len(buf)}],
        "bufferViews": views,
        "accessors": [
            {"bufferView": 0, "componentType": 5126, "count": 4, "type": "VEC3", "min": [0, 0, 0], "max": [1, 1, 0]},
            {"bufferView": 1, "componentType": 5126, "count": 4, "type": "VEC2"},
            {"bufferView": 2, "componentType": 5123, "count": 6, "type": "SCALAR"}],
    }
    return doc, buf


def gltf():
    doc, buf = gltf_parts()
    doc["buffers"][0]["uri"] = "data:application/octet-stream;base64," + base64.b64encode(buf).decode()
    return json.dumps(doc, separators=(",", ":")).encode()


def glb():
    doc, buf = gltf_parts()
    text = json.dumps(doc, separators=(",", ":")).encode()
    text += b" " * (-len(text) % 4)
    buf += b"\0" * (-len(buf) % 4)
    chunks = struct.pack("<II", len(text), 0x4E4F534A) + text + struct.pack("<II", len(buf), 0x004E4942) + buf
    return b"glTF" + struct.pack("<II", 2, 12 + len(chunks)) + chunks


PLY_HEADER = """ply
format {}
comment a textured quad
element vertex 4
property float x
property float y
property float z
property float s
property float t
element face 1
property list uchar int vertex_indices
end_header
"""


def ply_ascii():
    body = "".join("%g %g %g %g %g\n" % (p + uv) for p, uv in zip(XYZ, UV)) + "4 0 1 2 3\n"
    return (PLY_HEADER.format("ascii 1.0") + body).encode()


def ply_binary():
    body = b"".join(struct.pack("<5f", *(p + uv)) for p, uv in zip(XYZ, UV)) + struct.pack("<B4i", 4, 0, 1, 2, 3)
    return PLY_HEADER.format("binary_little_endian 1.0").encode() + body


def fbx_ascii():
    flat = ",".join("%g" % c for p in XYZ for c in p)
    uvs = ",".join("%g" % c for uv in UV for c in uv)
    return ("""; FBX 7.4.0 project file
FBXHeaderExtension:  {
	FBXHeaderVersion: 1003
	FBXVersion: 7400
}
Objects:  {
	Geometry: 1, "Geometry::quad", "Mesh" {
		Vertices: *12 {
			a: %s
		}
		PolygonVertexIndex: *4 {
			a: 0,1,2,-4
		}
		LayerElementUV: 0 {
			Version: 101
			Name: "map"
			MappingInformationType: "ByPolygonVertex"
			ReferenceInformationType: "IndexToDirect"
			UV: *8 {
				a: %s
			}
			UVIndex: *4 {
				a: 0,1,2,3
			}
		}
		Layer: 0 {
			Version: 100
			LayerElement:  {
				Type: "LayerElementUV"
				TypedIndex: 0
			}
		}
	}
	Model: 2, "Model::quad", "Mesh" {
		Version: 232
	}
	Material: 3, "Material::paint", "" {
		Version: 102
	}
}
Connections:  {
	C: "OO",1,2
	C: "OO",3,2
	C: "OO",2,0
}
""" % (flat, uvs)).encode()


def dae():
    flat = " ".join("%g" % c for p in XYZ for c in p)
    uvs = " ".join("%g" % c for uv in UV for c in uv)
    return ("""<?xml version="1.0" encoding="utf-8"?>
<COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1">
 <asset><up_axis>Y_UP</up_axis></asset>
 <library_geometries>
  <geometry id="quad" name="quad">
   <mesh>
    <source id="pos"><float_array id="pos-a" count="12">%s</float_array>
     <technique_common><accessor source="#pos-a" count="4" stride="3">
      <param name="X" type="float"/><param name="Y" type="float"/><param name="Z" type="float"/>
     </accessor></technique_common></source>
    <source id="uv"><float_array id="uv-a" count="8">%s</float_array>
     <technique_common><accessor source="#uv-a" count="4" stride="2">
      <param name="S" type="float"/><param name="T" type="float"/>
     </accessor></technique_common></source>
    <vertices id="vtx"><input semantic="POSITION" source="#pos"/></vertices>
    <polylist count="1">
     <input semantic="VERTEX" source="#vtx" offset="0"/>
     <input semantic="TEXCOORD" source="#uv" offset="1" set="0"/>
     <vcount>4</vcount>
     <p>0 0 1 1 2 2 3 3</p>
    </polylist>
   </mesh>
  </geometry>
 </library_geometries>
 <library_visual_scenes>
  <visual_scene id="scene"><node id="quad-node" name="quad">
   <translate>1 2 3</translate><instance_geometry url="#quad"/>
  </node></visual_scene>
 </library_visual_scenes>
 <scene><instance_visual_scene url="#scene"/></scene>
</COLLADA>
""" % (flat, uvs)).encode()


def chunk(kind, *parts):
    """A 3DS chunk: its id, its length with this 6-byte head, its data."""
    data = b"".join(parts)
    return struct.pack("<HI", kind, 6 + len(data)) + data


def tds():
    verts = chunk(0x4110, struct.pack("<H", 4), b"".join(struct.pack("<3f", *p) for p in XYZ))
    faces = chunk(0x4120, struct.pack("<H", 2), b"".join(struct.pack("<4H", *t, 7) for t in TRIANGLES))
    uvs = chunk(0x4140, struct.pack("<H", 4), b"".join(struct.pack("<2f", *uv) for uv in UV))
    mesh = chunk(0x4100, verts, faces, uvs)
    obj = chunk(0x4000, b"quad\0", mesh)
    edit = chunk(0x3D3D, chunk(0x3D3E, struct.pack("<I", 3)), obj)
    return chunk(0x4D4D, chunk(0x0002, struct.pack("<I", 3)), edit)


SEEDS = {
    "quad.glb": (GLB | POSITIONS, glb()),
    "quad.gltf": (GLTF, gltf()),
    "quad-ascii.ply": (PLY | POSITIONS, ply_ascii()),
    "quad-binary.ply": (PLY, ply_binary()),
    "quad-ascii.fbx": (FBX | POSITIONS, fbx_ascii()),
    "quad.dae": (DAE, dae()),
    "quad.3ds": (TDS | POSITIONS, tds()),
}

if __name__ == "__main__":
    os.makedirs(OUT, exist_ok=True)
    for name, (pick, data) in SEEDS.items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(bytes([pick]) + data)
