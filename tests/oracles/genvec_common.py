"""What the generated-file oracles share: the generated file of an input,
written twice with one seed (both must agree), its packets read stream by
stream, and the proof loop over seeds with its closing summary."""
import os
import re
import subprocess
import tempfile
import xml.etree.ElementTree as ET


class Failure(Exception):
    pass


def key(n):
    """A key text of n bytes that no drawn key repeats."""
    return "".join("%02X" % ((i * 29 + n + 1) & 0xFF) for i in range(n))


def check(condition, message):
    if not condition:
        raise Failure(message)


def data_of(element):
    node = element.find("data")
    text = "".join((node.text or "").split()).replace("_", "")
    value = bytes.fromhex(text)
    assert len(value) == int(node.get("len")), "data length"
    return value


def generated(program, source, work, seed):
    """The generated file of the input with its general seed replaced (None
    keeps it), written twice; both must agree. The program runs in work, where
    it writes the audit logs of the records that draw one."""
    text = open(source).read()
    if seed is not None:
        text = re.sub(r'(<general[^>]*\bseed=")[0-9]+"', r'\g<1>%d"' % seed, text)
    zqx = os.path.join(work, "input%s.zqx" % seed)
    with open(zqx, "w") as out:
        out.write(text)
    files = [os.path.join(work, "%s_%s.quorx" % (seed, n)) for n in "ab"]
    for path in files:
        subprocess.run([program, zqx, path, "7"], check=True, cwd=work)
    first, second = (open(p, "rb").read() for p in files)
    if first != second:
        raise Failure("the same input and seed gave different files (seed %s)" % seed)
    return ET.parse(files[0]).getroot()


def packets_of(stream):
    """(input, expected output, expected status) of every packet of a stream."""
    items, current = [], None
    for element in stream:
        if element.tag == "input":
            current = [data_of(element), None, 0]
        elif element.tag == "expect":
            current[1] = data_of(element)
            current[2] = int(element.get("status"))
            items.append(tuple(current))
    return items


def prove(program, source, seeds, prot, check_stream, combination, by, accept=None, failures=()):
    """check_stream(name, record, direction, packets) -> packets proven, over
    every stream of kind prot (that accept(record) takes) of the files of the
    seeds; combination(record, direction) names what a stream covers. Prints
    the failures and the summary; the exit status."""
    streams = packets = 0
    kinds = set()
    failures = list(failures)
    with tempfile.TemporaryDirectory() as work:
        for seed in seeds:
            try:
                root = generated(program, source, work, seed)
            except Failure as error:
                failures.append(str(error))
                continue
            for stream in root.findall("stream"):
                protocol = stream.find("protocol")
                if protocol.get("prot") != prot:
                    continue
                record = protocol.find("security").attrib
                if accept is not None and not accept(record):
                    continue
                direction = protocol.get("dir")
                what = combination(record, direction)
                try:
                    packets += check_stream(stream.get("name"), record, direction, packets_of(stream))
                    streams += 1
                    kinds.add(what)
                except Exception as error:  # the independent implementation's own errors included
                    failures.append("seed %s, %s %s: %s %s" % (seed, stream.get("name"), what,
                                                               type(error).__name__, error))
    for line in failures:
        print("FAIL:", line)
    print("%d streams, %d packets, %d combinations proven by %s" % (streams, packets, len(kinds), by))
    return 1 if failures or streams == 0 else 0


ZQX_HEAD = ('<?xml version="1.0"?>\n<quorvex ver="5.2.2" format="zqx" '
            'xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" '
            'xsi:noNamespaceSchemaLocation="../schema/quorvex.xsd">\n')
TESTVX = """<?xml version="1.0"?>
<testvx ver="5.2.2" format="testvx" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" \
xsi:noNamespaceSchemaLocation="../schema/testvx.xsd">
 <general loglvl="3" stdout="false" platform="GENVEC" endian="BIG" ptrsize="8" sgtsize="16"/>
 <flowring name="flow" index="1" size="16" addr="0">
  <inring name="in" index="1" flow="flow" size="8" addr="0" input="%s"/>
  <responder name="r" index="1" threads="1" flow="flow" units="us" readlatency="0" computelatency="0" writelatency="0"/>
  <outring name="out" index="1" flow="flow" size="8" addr="0"/>
 </flowring>
</testvx>
"""


def program_generated(quorvex, body, work, tag):
    """The quorvex program in generate mode on a generator input whose body
    (the elements inside the root) is given: (exit status, standard error,
    the generated file's root or None)."""
    zqx = os.path.join(work, tag + ".zqx")
    with open(zqx, "w") as out:
        out.write(ZQX_HEAD + body + "\n</quorvex>\n")
    cfg = os.path.join(work, tag + ".testvx")
    with open(cfg, "w") as out:
        out.write(TESTVX % zqx)
    outdir = os.path.join(work, tag + "_out")
    run = subprocess.run([quorvex, "--cfg", cfg, "--out", outdir, "--log", os.path.join(work, tag + ".log")],
                         capture_output=True, text=True, timeout=300)
    files = [f for f in os.listdir(outdir) if f.endswith(".quorx")] if os.path.isdir(outdir) else []
    root = ET.parse(os.path.join(outdir, files[0])).getroot() if len(files) == 1 else None
    return run.returncode, run.stderr, root


def judge_table(quorvex, seeds, accepted, check_case, refused, refused_body, what):
    """A table of generator inputs judged through the quorvex program, per seed:
    check_case(quorvex, work, tag, seed, *case) -> items proven for each case
    of accepted (raising on a fault); each case of refused (its last item the
    words the refusal holds) must end generate mode with exit 1 and those
    words on standard error. Prints the failures and a summary; the exit status."""
    failures, items = [], 0
    with tempfile.TemporaryDirectory() as work:
        for seed in seeds:
            for index, case in enumerate(accepted):
                try:
                    items += check_case(quorvex, work, "case%d_%d" % (seed, index), seed, *case)
                except Exception as error:  # the readers' own errors included
                    failures.append("seed %d, %s: %s %s" % (seed, " ".join(case), type(error).__name__, error))
            for index, case in enumerate(refused):
                rc, err, _ = program_generated(quorvex, refused_body(seed, *case[:-1]), work,
                                               "refused%d_%d" % (seed, index))
                if rc != 1 or case[-1] not in err:
                    failures.append("seed %d, %s: refused with exit 1 and '%s'; exit %d, %s"
                                    % (seed, " ".join(case[:-1]), case[-1], rc, err.strip()[-300:]))
    for line in failures:
        print("FAIL:", line)
    print("%d %s of %d cases" % (items, what, len(accepted) * len(seeds)))
    return 1 if failures else 0


def one_stream(quorvex, work, tag, body, said=None):
    """The record attributes and packets of the one stream a generator input
    makes through the quorvex program; every packet's status must be 0. Its
    standard error is appended to `said` when that is a list."""
    rc, err, root = program_generated(quorvex, body, work, tag)
    if said is not None:
        said.append(err)
    check(rc == 0 and root is not None, "generated (exit %d): %s" % (rc, err.strip()[-300:]))
    streams = root.findall("stream")
    check(len(streams) == 1, "one stream")
    packets = packets_of(streams[0])
    check(len(packets) >= 3, "the stream's packets")
    for index, (_, _, status) in enumerate(packets):
        check(status == 0, "packet %d: status 0" % index)
    return streams[0].find("protocol").find("security").attrib, packets


def refusals(program, cases):
    """Each case (prot, direction, security attributes, words) must end the
    generator program with exit 1 and the words on standard error, naming what
    it refuses: the failures."""
    failures = []
    with tempfile.TemporaryDirectory() as work:
        for index, (prot, direction, security, words) in enumerate(cases):
            zqx = os.path.join(work, "refused%d.zqx" % index)
            with open(zqx, "w") as out:
                out.write(ZQX_HEAD + ' <general seed="5"/>\n <stream name="s" number="1" packets="2" '
                          'datalen="8..40"><protocol prot="%s" dir="%s" replay="NORMAL"><security %s/>'
                          '</protocol></stream>\n</quorvex>\n' % (prot, direction, security))
            run = subprocess.run([program, zqx, os.path.join(work, "refused%d.quorx" % index), "7"],
                                 capture_output=True, text=True, timeout=300, cwd=work)
            if run.returncode != 1 or words not in run.stderr:
                failures.append("%s %s %s: refused with exit 1 and '%s'; exit %d, %s" % (
                    prot, direction, security, words, run.returncode, run.stderr.strip()[-200:]))
    return failures
