#!/usr/bin/env python3
"""Checks the engine's OpenGL entry-point list against the OpenGL registry.

Every name in engine/include/engine/video/gl_procedure_list.h must be a
<command> of the registry's gl.xml, each name must appear once, each slot's
pointer type must be the Khronos header's type for its first name, and that
type's signature (return and parameter types) must be the registry's for the
first name. Also checks the table's size: 719 slots, 28 of them with a
second, extension name, 747 names in all.

Usage: check_gl_procedures.py [project root] [gl.xml] [glcorearb.h]
Exit status 1 names every fault.
"""
import os
import re
import sys
import xml.etree.ElementTree as ElementTree

EXPECTED_SLOTS = 719
EXPECTED_SECOND_NAMES = 28


def normalise(text):
    # Signatures compare without spaces; "(void)" is an empty list.
    text = re.sub(r'\s+', '', text)
    return '' if text == 'void' else text


def registry_signatures(gl_xml):
    root = ElementTree.parse(gl_xml).getroot()
    signatures = {}
    for command in root.find('commands'):
        proto = command.find('proto')
        name = proto.find('name').text
        result = ''.join(proto.itertext())
        result = result[:result.rfind(name)]
        params = []
        for param in command.findall('param'):
            text = ''.join(param.itertext())
            pname = param.find('name').text
            params.append(normalise(text[:text.rfind(pname)]))
        signatures[name] = (normalise(result), ','.join(params))
    return signatures


def header_signatures(header):
    typedef = re.compile(r'typedef\s+([^;()#]*?)\s*\(APIENTRYP\s+(PFN\w+PROC)\)\s*\((.*?)\);', re.S)
    found = {}
    for result, pfn, params in typedef.findall(open(header).read()):
        plain = []
        for param in params.split(','):
            param = param.strip()
            if param == 'void' or not param:
                continue
            # Drop the parameter's name: the last identifier.
            plain.append(normalise(re.sub(r'\w+$', '', param)))
        found[pfn] = (normalise(result), ','.join(plain))
    return found


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..')
    gl_xml = sys.argv[2] if len(sys.argv) > 2 else '/usr/share/khronos-api/gl.xml'
    header = sys.argv[3] if len(sys.argv) > 3 else '/usr/include/GL/glcorearb.h'
    listing = os.path.join(root, 'engine/include/engine/video/gl_procedure_list.h')
    registry = registry_signatures(gl_xml)
    types = header_signatures(header)
    faults = []
    slots = 0
    names = []
    second = 0
    for number, line in enumerate(open(listing), 1):
        one = re.match(r'VX_GL_SLOT\((\w+), (\w+)\)$', line.strip())
        two = re.match(r'VX_GL_SLOT_OR\((\w+), (\w+), (\w+)\)$', line.strip())
        if not one and not two:
            if line.startswith('VX_GL'):
                faults.append(f'{number}: unreadable slot line')
            continue
        slots += 1
        first, pfn = (one or two).group(1), (one or two).group(2)
        names.append(first)
        if two:
            second += 1
            names.append(two.group(3))
            if two.group(3) not in registry:
                faults.append(f'{number}: {two.group(3)} is not an OpenGL command')
        if first not in registry:
            faults.append(f'{number}: {first} is not an OpenGL command')
            continue
        if pfn != 'PFN' + first.upper() + 'PROC':
            faults.append(f'{number}: {first} declared with {pfn}')
        if pfn not in types:
            faults.append(f'{number}: {pfn} is not in {header}')
        elif types[pfn] != registry[first]:
            faults.append(f'{number}: {first}: {types[pfn]} differs from the registry {registry[first]}')
    if slots != EXPECTED_SLOTS:
        faults.append(f'{slots} slots, expected {EXPECTED_SLOTS}')
    if second != EXPECTED_SECOND_NAMES:
        faults.append(f'{second} second names, expected {EXPECTED_SECOND_NAMES}')
    if len(names) != EXPECTED_SLOTS + EXPECTED_SECOND_NAMES:
        faults.append(f'{len(names)} names')
    repeated = sorted({n for n in names if names.count(n) > 1})
    if repeated:
        faults.append('names listed twice: ' + ', '.join(repeated))
    for fault in faults:
        print(fault)
    print(f'{slots} slots, {len(names)} names, {second} second names')
    return 1 if faults else 0


if __name__ == '__main__':
    sys.exit(main())
