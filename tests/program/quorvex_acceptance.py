#!/usr/bin/python3
"""Acceptance of the quorvex program, run end to end on the bundled example.

    quorvex_acceptance.py QUORVEX EXAMPLES_DIR CASE

Each case works in a fresh temporary directory holding a copy of examples/, so
the example's relative input paths resolve as they do for `make demo`.
Exit status 0 when the case holds; otherwise the failures are printed.
"""

import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

RUN_TIMEOUT = 100  # seconds for one program run; the whole case has ctest's timeout

QUORVEX = None
EXAMPLES = None
failures = []


def check(cond, what):
    if not cond:
        failures.append(what)
    return cond


def run(args, env=None, cwd=None):
    full_env = dict(os.environ)
    full_env.pop("QUORVEX_DUT_STUB", None)
    if env:
        full_env.update(env)
    p = subprocess.run([QUORVEX] + args, capture_output=True, text=True, timeout=RUN_TIMEOUT,
                       env=full_env, cwd=cwd)
    for report in ("Sanitizer", "runtime error:"):
        check(report not in p.stderr, f"{args}: sanitizer report\n{p.stderr}")
    return p.returncode, p.stdout, p.stderr


def read(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read()


def workdir():
    d = tempfile.mkdtemp(prefix="quorvex_acceptance_")
    shutil.copytree(EXAMPLES, os.path.join(d, "examples"))
    os.chdir(d)
    return d


# --- an independent MT19937 (init_genrand with the low 32 bits of the seed) ---

def mt19937(seed):
    mt = [0] * 624
    mt[0] = seed & 0xFFFFFFFF
    for i in range(1, 624):
        mt[i] = (1812433253 * (mt[i - 1] ^ (mt[i - 1] >> 30)) + i) & 0xFFFFFFFF
    index = 624
    while True:
        if index >= 624:
            for i in range(624):
                y = (mt[i] & 0x80000000) | (mt[(i + 1) % 624] & 0x7FFFFFFF)
                mt[i] = mt[(i + 397) % 624] ^ (y >> 1) ^ (0x9908B0DF if y & 1 else 0)
            index = 0
        y = mt[index]
        index += 1
        y ^= y >> 11
        y ^= (y << 7) & 0x9D2C5680
        y ^= (y << 15) & 0xEFC60000
        y ^= y >> 18
        yield y


def first_u64(seed):
    g = mt19937(seed)
    return (next(g) << 32) | next(g)


# --- log reading ---

def banner(log):
    """The fields of the last summary banner, with its verdict, or None."""
    text = read(log)
    at = text.rfind("*" * 64 + "\n SEED")
    if at < 0:
        return None
    head = text[:at]
    verdict = "PASSED" if head.rstrip().endswith(" PP    AA          AA  SSSSS    SSSSS   EEEEEEEE  DDDDDDD") \
        else "FAILED" if head.rstrip().endswith(" FF     AA          AA  II  LLLLLLLL  EEEEEEEE  DDDDDDD") else "?"
    fields = {"verdict": verdict}
    for line in text[at:].splitlines()[1:9]:
        m = re.match(r" (\w+)\s*: (.*)$", line)
        if m:
            fields[m.group(1)] = m.group(2)
    return fields


# The command line generate mode logs for running what it wrote: group 1 the
# configuration, group 2 the run's log.
HINT = re.compile(r"Run generated configuration : (?:\S+) --cfg (\S+) --log (\S+)$", re.M)


def generate(outdir, seed="7", cfg="examples/esp_udp.testvx", log="gen.log"):
    rc, out, err = run(["--cfg", cfg, "--seed", seed, "--out", outdir, "--log", log])
    check(rc == 0, f"generate mode exit status {rc}: {err}")
    m = HINT.search(read(log))
    check(m is not None, "generate mode logs the command line that runs the regenerated configuration")
    return m


def logged_command(log, head):
    """The command line of the log line that starts with head, as a shell splits it."""
    m = re.search(re.escape(head) + r"(.*)$", read(log), re.M)
    return shlex.split(m.group(1)) if m else None


def run_logged(words, env=None, clear=("QUORVEX_DUT_STUB",)):
    """Runs a logged command line as it stands, from the working directory."""
    full_env = {k: v for k, v in os.environ.items() if k not in clear}
    full_env.update(env or {})
    p = subprocess.run(words, capture_output=True, text=True, timeout=RUN_TIMEOUT, env=full_env)
    for report in ("Sanitizer", "runtime error:"):
        check(report not in p.stderr, f"{words}: sanitizer report\n{p.stderr}")
    return p.returncode, p.stdout, p.stderr


def counts(files):
    streams = sum(read(f).count("<stream ") for f in files)
    packets = sum(read(f).count("<input ") for f in files)
    return streams, packets

# --- cases ---

def case_usage():
    for args in ([], ["--help"], ["-h", "--cfg", "nothing.testvx"]):
        rc, out, err = run(args)
        check(rc == 0, f"{args}: exit status {rc}")
        check("USAGE: quorvex [options]" in out, f"{args}: usage text on standard output")
        check("--cfg, -c" in out and "--out, -o" in out, f"{args}: option rows in the usage")
        check("QUORVEX_DUT_STUB" in out, f"{args}: the stand-in's environment setting in --help")


def case_missing_argument():
    for args in (["--cfg"], ["--log"], ["--seed"], ["--out"], ["--help", "--cfg"],
                 ["--cfg", "examples/esp_udp.testvx", "-s"]):
        rc, out, err = run(args)
        check(rc == 1, f"{args}: exit status {rc}, expected 1")
        check(out == "" and err == "", f"{args}: nothing printed (got {out!r} {err!r})")


def case_bad_configuration():
    workdir()
    rc, out, err = run(["--cfg", "missing.testvx"])
    check(rc == 1, f"missing configuration: exit status {rc}")
    check("In Quorvex(Quorvex), error loading configuration file : missing.testvx" in err,
          f"missing configuration message: {err!r}")
    rc, out, err = run([])  # no --cfg at all is the usage, not an error
    check(rc == 0, "no arguments: usage")
    rc, out, err = run(["--log", "x.log"])
    check(rc == 1 and "error loading configuration file : \n" in err, f"no --cfg: empty path named ({err!r})")
    with open("wrong.testvx", "w") as f:
        f.write('<?xml version="1.0"?>\n<quorvex ver="5.2.2" format="zqx"><general/></quorvex>\n')
    rc, out, err = run(["--cfg", "wrong.testvx"])
    check(rc == 1, f"wrong format: exit status {rc}")
    check("In qtestcfg::qtestcfg(), invalid input type, please use *.testvx" in err,
          f"wrong format message: {err!r}")
    with open("broken.testvx", "w") as f:
        f.write('<testvx format="testvx"><general>\n')
    rc, out, err = run(["--cfg", "broken.testvx", "--out", "never"])
    check(rc == 1 and "error loading configuration file : broken.testvx" in err, "malformed configuration")
    check(not os.path.exists("never"), "the output directory is not made when the configuration fails")


def case_output_directory():
    workdir()
    rc, out, err = run(["--cfg", "examples/esp_udp.testvx", "--out", "no/such/parent/dir"])
    check(rc == 1, f"uncreatable output directory: exit status {rc}")
    check("Cannot create output directory for XML generation : No such file or directory" in err,
          f"uncreatable output directory message: {err!r}")
    open("plainfile", "w").close()
    rc, out, err = run(["--cfg", "examples/esp_udp.testvx", "--out", "plainfile"])
    check(rc == 1 and "Cannot create output directory for XML generation" in err,
          f"a file in the directory's place: {rc} {err!r}")
    os.mkdir("existing")
    rc, out, err = run(["--cfg", "examples/esp_udp.testvx", "--out", "existing", "--seed", "7", "--log", "g.log"])
    check(rc == 0 and os.path.exists("existing/tb_config.testvx"), "an existing directory is accepted")
    rc, out, err = run(["--cfg", "examples/esp_udp.testvx", "--out", "fresh", "--seed", "7", "--log", "g.log"])
    mode = os.stat("fresh").st_mode & 0o777
    umask = os.umask(0)
    os.umask(umask)
    check(mode == 0o775 & ~umask, f"output directory mode {oct(mode)}")


def case_generate_and_run():
    workdir()
    m = generate("out")
    drawn = first_u64(7)
    expected = {"out/output_1_42.quorx", f"out/output_2_{drawn}.quorx", "out/tb_config.testvx"}
    found = {os.path.join("out", n) for n in os.listdir("out")}
    check(found == expected, f"generated names {sorted(found)}, expected {sorted(expected)}")
    cfg = read("out/tb_config.testvx")
    check('seed="7"' in cfg, "the regenerated configuration carries the master seed")
    check('input="out/output_1_42.quorx"' in cfg and f'input="out/output_2_{drawn}.quorx"' in cfg,
          "the regenerated configuration names the generated files")
    xmllint = shutil.which("xmllint")
    schema = os.path.join(os.path.dirname(EXAMPLES), "schema")
    if xmllint and os.path.isdir(schema):
        for f, xsd in [(f, "quorvex.xsd") for f in sorted(expected) if f.endswith(".quorx")] + \
                [("out/tb_config.testvx", "testvx.xsd")]:
            p = subprocess.run([xmllint, "--noout", "--schema", os.path.join(schema, xsd), f],
                               capture_output=True, text=True)
            check(p.returncode == 0, f"{f} does not validate against {xsd}: {p.stderr}")
    if not m:
        return
    streams, packets = counts(sorted(expected - {"out/tb_config.testvx"}))
    # The logged line, run as it stands, starts this program on the regenerated
    # configuration and keeps the generation log.
    words = logged_command("gen.log", "Run generated configuration : ")
    check(words == [QUORVEX, "--cfg", "out/tb_config.testvx", "--log", "out/run.log"],
          f"the logged run command names this program and a log of its own: {words}")
    generation_log = read("gen.log")
    rc, out, err = run_logged(words)
    check(rc == 0, f"run mode exit status {rc}: {err}")
    check(read("gen.log") == generation_log, "the logged run leaves the generation log as it was")
    b = banner(m.group(2))
    if check(b is not None, "run mode logs the summary banner"):
        check(b["verdict"] == "PASSED", f"verdict {b['verdict']}")
        check(b.get("SEED") == "7", f"SEED {b.get('SEED')}")
        check(b.get("ERRORS") == "0", f"ERRORS {b.get('ERRORS')}")
        check(b.get("RESPONDERS") == "2", f"RESPONDERS {b.get('RESPONDERS')}")
        check(b.get("STREAMS") == str(streams), f"STREAMS {b.get('STREAMS')}, files hold {streams}")
        check(b.get("PACKETS") == str(packets), f"PACKETS {b.get('PACKETS')}, files hold {packets}")
        check(re.fullmatch(r"\d\d:\d\d:\d\d hr:min:sec", b.get("ELASPED", "")) is not None, "elapsed time")
    log = read(m.group(2))
    check("In Quorvex(Quorvex)::main(), using seed from configuration file : 7" in log, "seed source logged")
    check(f"Regenerate string : {QUORVEX} --seed 7 --cfg out/tb_config.testvx --log <output_dir>/gen.log "
          "--out <output_dir>" in log, "regenerate string")
    # With the placeholder filled in, the regenerate line writes the same files
    # again, under a log of its own: the run's log stays.
    words = logged_command(m.group(2), "Regenerate string : ")
    if check(words is not None, "the regenerate line is logged"):
        os.mkdir("again")
        run_log = read(m.group(2))
        rc, out, err = run_logged([w.replace("<output_dir>", "again") for w in words])
        check(rc == 0, f"the regenerate line's exit status {rc}: {err}")
        check(read(m.group(2)) == run_log, "the regenerate line leaves the run's log as it was")
        for n in ("output_1_42.quorx", f"output_2_{drawn}.quorx"):
            check(os.path.exists(os.path.join("again", n)) and
                  read(os.path.join("again", n)) == read(os.path.join("out", n)), f"{n} written again")


def case_reproducible():
    workdir()
    generate("a", log="a.log")
    generate("b", log="b.log")
    names = sorted(n for n in os.listdir("a") if n.endswith(".quorx"))
    check(names == sorted(n for n in os.listdir("b") if n.endswith(".quorx")), "same generated names")
    for n in names:
        with open(os.path.join("a", n), "rb") as fa, open(os.path.join("b", n), "rb") as fb:
            check(fa.read() == fb.read(), f"{n} differs between two runs")
    check(read("a/tb_config.testvx").replace('"a/', '"b/') == read("b/tb_config.testvx"),
          "regenerated configurations differ beyond their directory")


def flip_first_expected_byte(path):
    text = read(path)
    at = text.find('status="0">', text.find("<expect "))
    data = text.find("<data", at)
    start = text.find(">", data) + 1
    i = start
    while not text[i].isalnum():
        i += 1
    flipped = "%X" % (int(text[i], 16) ^ 1)
    with open(path, "w") as f:
        f.write(text[:i] + flipped + text[i + 1:])


def case_flipped_byte():
    workdir()
    m = generate("out")
    drawn = first_u64(7)
    flip_first_expected_byte(f"out/output_2_{drawn}.quorx")
    rc, out, err = run(["--cfg", m.group(1), "--log", "run.log"])
    check(rc == 0, f"a FAILED run also exits 0 (got {rc})")
    b = banner("run.log")
    if check(b is not None, "banner logged"):
        check(b["verdict"] == "FAILED", f"verdict {b['verdict']}")
        check(b.get("ERRORS") == "1", f"ERRORS {b.get('ERRORS')}")
    check(" data mismatch : " in read("run.log"), "the mismatch is logged")


def platform_config(src, dst, platform):
    text = re.sub(r'platform="\w+"', f'platform="{platform}"', read(src))
    with open(dst, "w") as f:
        f.write(text)


def case_dut_stand_in():
    workdir()
    m = generate("out")
    platform_config(m.group(1), "dut.testvx", "GENVECDUT")
    rc, out, err = run(["--cfg", "dut.testvx", "--log", "dut.log"], env={"QUORVEX_DUT_STUB": "1"})
    check(rc == 0, f"exit status {rc}: {err}")
    b = banner("dut.log")
    if check(b is not None, "banner logged"):
        check(b["verdict"] == "PASSED" and b.get("ERRORS") == "0", f"stand-in run: {b}")
        streams, packets = counts([os.path.join("out", n) for n in os.listdir("out") if n.endswith(".quorx")])
        check(b.get("PACKETS") == str(packets), f"PACKETS {b.get('PACKETS')}")
    log = read("dut.log")
    check("qdutstub::run() device stand-in serving the rings" in log, "the stand-in served the rings")
    check("qresponder::" not in log, "no responder runs on GENVECDUT")


def case_issue_order():
    """The example with hundreds of packets in every stream, its two responders
    sharing the ESP flows: every packet meets its flow's record in issue order,
    on GENVEC and on GENVECDUT with the stand-in."""
    workdir()
    for name in ("esp.zqx", "udp.zqx"):
        path = os.path.join("examples", name)
        text = read(path)
        check('packets="4..8"' in text, f"{name}: the example's packet count to raise")
        with open(path, "w") as f:
            f.write(text.replace('packets="4..8"', 'packets="100..200"'))
    m = generate("out")
    if not m:
        return
    files = [os.path.join("out", n) for n in os.listdir("out") if n.endswith(".quorx")]
    streams, packets = counts(files)
    check(packets >= 100 * streams, f"{packets} packets in {streams} streams")
    platform_config(m.group(1), "dut.testvx", "GENVECDUT")
    for cfg, env in ((m.group(1), None), ("dut.testvx", {"QUORVEX_DUT_STUB": "1"})):
        rc, out, err = run(["--cfg", cfg, "--log", "order.log"], env=env)
        check(rc == 0, f"{cfg}: exit status {rc}: {err}")
        b = banner("order.log")
        if check(b is not None, f"{cfg}: banner logged"):
            check(b["verdict"] == "PASSED" and b.get("ERRORS") == "0", f"{cfg}: {b}")
            check(b.get("PACKETS") == str(packets), f"{cfg}: PACKETS {b.get('PACKETS')}, files hold {packets}")


def case_sec_refused():
    workdir()
    platform_config("examples/esp_udp.testvx", "sec.testvx", "SEC")
    rc, out, err = run(["--cfg", "sec.testvx", "--log", "sec.log", "--seed", "7"])
    check(rc == 1, f"a run that stops before its banner: exit status {rc}")
    log = read("sec.log")
    check("<ERROR> :In Quorvex(Quorvex)::main(), please use quorvexsec for SEC based testbench..." in log,
          "refusal line")
    check("Generated with SEED=42" in log, "the first entry is generated before the refusal")
    check(banner("sec.log") is None, "no banner after the refusal")


def case_stop_on_late_failure():
    """An entry whose input cannot be loaded ends the run with status 1 after the
    earlier entries' threads have been stopped, also where no device serves them."""
    workdir()
    text = read("examples/esp_udp.testvx").replace("examples/udp.zqx", "examples/absent.zqx")
    for platform, env in (("GENVEC", None), ("GENVECDUT", None), ("GENVECDUT", {"QUORVEX_DUT_STUB": "1"})):
        with open("late.testvx", "w") as f:
            f.write(re.sub(r'platform="\w+"', f'platform="{platform}"', text))
        rc, out, err = run(["--cfg", "late.testvx", "--log", "late.log", "--seed", "7"], env=env)
        check(rc == 1, f"{platform} {env}: exit status {rc}")
        log = read("late.log")
        check("error loading input file for random data : examples/absent.zqx, index: 2" in log,
              f"{platform}: the input error is logged")
        check(banner("late.log") is None, f"{platform}: no banner")
    with open("wrongtype.zqx", "w") as f:
        f.write('<?xml version="1.0"?>\n<testvx format="testvx"/>\n')
    with open("late.testvx", "w") as f:
        f.write(text.replace("examples/absent.zqx", "wrongtype.zqx"))
    rc, out, err = run(["--cfg", "late.testvx", "--log", "late.log", "--seed", "7"])
    check(rc == 1 and "In genvec::genvec(), invalid input type, please use *.zqx or *.quorx" in err,
          f"an input of the wrong format: {rc} {err!r}")


def case_ring_addresses_refused():
    workdir()
    text = read("examples/esp_udp.testvx").replace('name="espin" index="1" flow="espflow" size="8" addr="0"',
                                                    'name="espin" index="1" flow="espflow" size="8" addr="0x1000"')
    with open("addr.testvx", "w") as f:
        f.write(text)
    rc, out, err = run(["--cfg", "addr.testvx", "--log", "addr.log", "--seed", "7"])
    check(rc == 1, f"configured ring address: exit status {rc}")
    check("input ring address 0x1000 is not memory of this program" in read("addr.log"), "address refusal")


def write(path, text):
    with open(path, "w") as f:
        f.write(text)


def case_ring_sizes_absent():
    """A configuration without ring sizes reads size 0, which run mode refuses:
    generate mode refuses it too, before it writes anything, and so does run
    mode, before anything runs."""
    workdir()
    write("nosize.testvx", re.sub(r' size="\d+"', "", read("examples/esp_udp.testvx")))
    rc, out, err = run(["--cfg", "nosize.testvx", "--seed", "7", "--out", "out", "--log", "gen.log"])
    check(rc == 1, f"generate mode without sizes: exit status {rc}: {err}")
    check("parse error" not in err, f"no reader error: {err!r}")
    check("<ERROR> :In Quorvex(Quorvex)::main(), index: 1, input ring size 0 is outside 1..1048576" in read("gen.log"),
          "the ring size's ERROR line in generate mode")
    check(not os.path.exists("out/output_1_42.quorx") and not os.path.exists("out/tb_config.testvx"),
          "nothing generated, no configuration written")
    rc, out, err = run(["--cfg", "nosize.testvx", "--seed", "7", "--log", "run.log"])
    check(rc == 1, f"run mode with ring size 0: exit status {rc}")
    log = read("run.log") if os.path.exists("run.log") else ""
    check("<ERROR> :In Quorvex(Quorvex)::main(), index: 1, input ring size 0 is outside 1..1048576" in log,
          "the ring size's ERROR line")
    check(banner("run.log") is None and "Generated with SEED" not in log, "refused before anything runs")


def case_configuration_refused():
    """Configurations a run cannot honour end with a clear message and status 1
    before any thread starts (no banner)."""
    workdir()
    base = read("examples/esp_udp.testvx")
    esp0 = 'name="esp0" index="1" threads="2"'
    rows = [
        ("threads -1", base.replace(esp0, 'name="esp0" index="1" threads="-1"'),
         "err", "on line 761 <responder> threads=-1 is not a number of 32 bits: it does not fit"),
        ("threads 4000000000", base.replace(esp0, 'name="esp0" index="1" threads="4000000000"'),
         "log", "responder esp0 threads 4000000000 is more than 1024 execution units"),
        ("duplicate index", base.replace('name="udpflow" index="2"', 'name="udpflow" index="1"'),
         "err", "on line 401 <flowring>: 1 already exists, indexes must be unique"),
        ("latency not a number", base.replace('computelatency="20..100"', 'computelatency="abc"', 1),
         "err", "on line 699 incorrect responder computelatency: abc"),
        ("unknown units", base.replace('units="us"', 'units="parsec"', 1),
         "err", "on line 697 incorrect responder units: parsec"),
    ]
    for what, text, where, message in rows:
        write("bad.testvx", text)
        if os.path.exists("bad.log"):
            os.remove("bad.log")
        rc, out, err = run(["--cfg", "bad.testvx", "--log", "bad.log", "--seed", "7"])
        check(rc == 1, f"{what}: exit status {rc}")
        said = read("bad.log") if where == "log" and os.path.exists("bad.log") else err
        check(message in said, f"{what}: {message!r} not in {said[-600:]!r}")
        if where == "err":
            check("element(s) that could not be read (see the parse errors above); nothing is run" in err,
                  f"{what}: the refusal line")
        if os.path.exists("bad.log"):
            check(banner("bad.log") is None and "Generated with SEED" not in read("bad.log"),
                  f"{what}: nothing ran")
    # An input's seed that is not a number, in run mode.
    write("examples/esp.zqx", read("examples/esp.zqx").replace('seed="42"', 'seed="abc"'))
    rc, out, err = run(["--cfg", "examples/esp_udp.testvx", "--log", "seed.log", "--seed", "7"])
    check(rc == 1, f"seed abc: exit status {rc}")
    check('index: 1: the seed "abc" of the input\'s general element is not a decimal number' in read("seed.log"),
          "seed abc: the clear message")
    check("stoul" not in read("seed.log") and banner("seed.log") is None, "seed abc: no bare stoul, no banner")


# Configuration elements the reader refuses: (what, change to the example's
# text, the parse error). Each would otherwise run on what was read around it.
REFUSED_ELEMENTS = [
    ("root version", lambda t: t.replace('ver="5.2.2"', 'ver="5.2.3"'),
     "on line 241 incorrect version: 5.2.3 expected 5.2.2"),
    ("schema location beside the schema folder",
     lambda t: t.replace('"../schema/testvx.xsd"', '"schema/testvx.xsd"'),
     "on line 257 incorrect schema: schema/testvx.xsd expected ../schema/testvx.xsd"),
    ("misspelled element", lambda t: t.replace("<outring ", "<outrin ", 1), "on line 753 unknown XMLElement : outrin"),
    ("unknown general attribute", lambda t: t.replace("platform=", "platfrom="),
     "on line 334 unknown general attribute :\nName  : platfrom"),
    ("unknown general value", lambda t: re.sub(r'platform="\w+"', 'platform="genvec"', t),
     "on line 334 unknown general attribute :\nName  : platform\nValue : genvec"),
]


def elements_refused(base, env=None):
    """Every refused element, in run and generate mode: status 1 with the parse
    error and the refusal, nothing run, no log, no output directory."""
    text = read(base)
    for what, change, error in REFUSED_ELEMENTS:
        changed = change(text)
        check(changed != text, f"{what}: the example changed")
        write("refused.testvx", changed)
        for mode, extra in (("run", []), ("generate", ["--out", "out"])):
            shutil.rmtree("out", ignore_errors=True)
            if os.path.exists("run.log"):
                os.remove("run.log")
            rc, out, err = run(["--cfg", "refused.testvx", "--seed", "7", "--log", "run.log"] + extra, env=env)
            check(rc == 1, f"{what}, {mode} mode: exit status {rc}, expected 1")
            check("In qtestcfg::VisitEnter(), parse error : " + error in err, f"{what}, {mode} mode: {err!r}")
            check("refused.testvx has 1 element(s) that could not be read (see the parse errors above); "
                  "nothing is run" in err, f"{what}, {mode} mode: the refusal line")
            check(not os.path.exists("run.log"), f"{what}, {mode} mode: nothing ran, no log")
            check(not os.path.exists("out"), f"{what}, {mode} mode: no output directory")


def case_configuration_elements_refused():
    workdir()
    elements_refused("examples/esp_udp.testvx")


def case_unknown_option():
    """An option the table does not name, or a word left after the options,
    ends the program with status 1 naming them: nothing runs, no log is written
    (the options behind them would otherwise be dropped)."""
    workdir()
    cfg = "examples/esp_udp.testvx"
    rows = [
        (["--sede", "5", "--cfg", cfg, "--log", "run.log"],
         ["unknown option : --sede", f"argument(s) after the options : 5 --cfg {cfg} --log run.log"]),
        (["--cfg", cfg, "--log", "run.log", "-x", "--seed", "5"], ["unknown option : -x"]),
        (["--cfg", cfg, "--log", "run.log", "--verbose=2", "--out", "out"], ["unknown option : --verbose"]),
        (["--cfg", cfg, "--log", "run.log", "--out", "out", "extra"], ["argument(s) after the options : extra"]),
        (["--cfg", cfg, "--", "--log", "run.log"], ["argument(s) after the options : --log run.log"]),
    ]
    name = os.path.basename(QUORVEX)
    for args, said in rows:
        rc, out, err = run(args)
        check(rc == 1, f"{args}: exit status {rc}, expected 1")
        for line in said + [f"nothing is run; {name} --help lists the options"]:
            check(f"In Quorvex(Quorvex), {line}\n" in err, f"{args}: {line!r} not in {err!r}")
        check(out == "", f"{args}: nothing on standard output ({out!r})")
        for left in ("run.log", "quorvexDebug.log", "out"):
            check(not os.path.exists(left), f"{args}: nothing ran ({left} exists)")


# Inputs of which streams fail to generate: (what, the input's streams, streams
# written). Refused streams are left out; a generation that stops keeps what it made.
def failed_streams(send, receive, refused):
    bogus = ' bogus="1"'
    return "".join(
        f'<stream name="{n}" number="1" packets="3" datalen="40"><protocol prot="UDPP" dir="{d}">'
        f'<security name="udpsa"{bogus if n in refused else ""}/></protocol></stream>'
        for n, d in (("a", send), ("b", receive), ("c", send), ("d", receive)))


FAILED_GENERATIONS = [
    ("two of four streams refused", failed_streams("ENCAP", "DECAP", "bc"), 2),
    ("every stream refused", failed_streams("ENCAP", "DECAP", "abcd"), 0),
    ("a payload file refused", '<stream name="a" number="1" packets="3" datalen="40"><protocol prot="UDPP" '
     'dir="ENCAP"><security name="udpsa"/></protocol></stream><stream name="b" number="1" packets="3" '
     'datalen="40"><protocol prot="UDPP" dir="ENCAP" file="missing.bin"><security name="udpsa"/></protocol>'
     '</stream>', 2),
]


def failed_generation(base, env=None):
    """Generate mode exits 1 when a stream fails; the files it writes stay
    well-formed and schema-valid, and a run from them (the logged command line,
    or the generated file given to a configuration again) ends FAILED."""
    xmllint = shutil.which("xmllint")
    schema = os.path.join(os.path.dirname(EXAMPLES), "schema")
    for what, streams, written in FAILED_GENERATIONS:
        write("failed.zqx", '<?xml version="1.0"?>\n<quorvex ver="5.2.2" format="zqx"><general/>'
              f'{streams}</quorvex>\n')
        write("failed.testvx", read(base).replace("examples/udp.zqx", "failed.zqx"))
        shutil.rmtree("out", ignore_errors=True)
        rc, out, err = run(["--cfg", "failed.testvx", "--seed", "7", "--out", "out", "--log", "gen.log"], env=env)
        check(rc == 1, f"{what}: generate mode exit status {rc}, expected 1")
        quorx = [os.path.join("out", n) for n in os.listdir("out") if n.startswith("output_2_")] \
            if os.path.isdir("out") else []
        if not check(len(quorx) == 1, f"{what}: the entry's generated file is written ({quorx})"):
            continue
        check(read(quorx[0]).count("<stream ") == written, f"{what}: {written} streams written")
        if xmllint and os.path.isdir(schema):
            for f, xsd in ((quorx[0], "quorvex.xsd"), ("out/tb_config.testvx", "testvx.xsd")):
                p = subprocess.run([xmllint, "--noout", "--schema", os.path.join(schema, xsd), f],
                                   capture_output=True, text=True)
                check(p.returncode == 0, f"{what}: {f} does not validate against {xsd}: {p.stderr}")
        m = HINT.search(read("gen.log"))
        if not check(m is not None, f"{what}: the logged command line"):
            continue
        recorded = re.search(r'failed="([^"]*)"', read(quorx[0]))
        if not check(recorded is not None, f"{what}: the file records its failure"):
            continue
        write("again.testvx", read(base).replace("examples/udp.zqx", quorx[0]))
        for cfg, log in ((m.group(1), m.group(2)), ("again.testvx", "again.log")):
            rc, out, err = run(["--cfg", cfg, "--log", log], env=env)
            check(rc == 0, f"{what}, {cfg}: a run that FAILED exits 0 ({rc}): {err[-800:]}")
            check("on line 421 the file records a failed generation (generator error code "
                  f"{recorded.group(1)})" in err, f"{what}, {cfg}: the file's failure named: {err[-800:]!r}")
            # The run's log names the code the file records, not one of the reader's own.
            codes = set(re.findall(r"generator error code (0x[0-9A-Fa-f]{8})", read(log)))
            check(codes == {recorded.group(1)},
                  f"{what}, {cfg}: the log names {sorted(codes)}, the file records {recorded.group(1)}")
            b = banner(log)
            if check(b is not None, f"{what}, {cfg}: the summary banner"):
                check(b["verdict"] == "FAILED" and b.get("ERRORS") not in (None, "0"), f"{what}, {cfg}: {b}")


def case_failed_generation():
    workdir()
    failed_generation("examples/esp_udp.testvx")


def case_log_path_refused():
    """--log must not reach the configuration, an input file or a file generate
    mode writes: refused before anything is written, the file unchanged."""
    workdir()
    cfg = "examples/esp_udp.testvx"
    generate("out", log="first.log")
    os.link(cfg, "cfglink.log")
    os.symlink("out/tb_config.testvx", "regenlink.log")
    rows = [
        ("the configuration", cfg, ["--out", "gen"]),
        ("a hard link to the configuration", "cfglink.log", []),
        ("an input file", "examples/udp.zqx", []),
        ("the regenerated configuration", "out/tb_config.testvx", ["--out", "out"]),
        ("a symbolic link to it", "regenlink.log", ["--out", "out"]),
        ("a generated file already there", "out/output_1_42.quorx", ["--out", "out"]),
        ("a generated file not yet there", "fresh/output_2_99.quorx", ["--out", "fresh"]),
    ]
    for what, log, extra in rows:
        before = {p: read(p) for p in (cfg, "examples/udp.zqx", "out/tb_config.testvx", "out/output_1_42.quorx")}
        rc, out, err = run(["--cfg", cfg, "--seed", "7", "--log", log] + extra)
        check(rc == 1, f"{what}: exit status {rc}")
        check(f"In Quorvex(Quorvex), log file : {log} is " in err, f"{what}: message {err!r}")
        for p, text in before.items():
            check(read(p) == text, f"{what}: {p} changed")
        check(not os.path.exists("gen") and not os.path.exists("fresh"), f"{what}: nothing was written")
    rc, out, err = run(["--cfg", cfg, "--seed", "7", "--log", "out/other.log", "--out", "out"])
    check(rc == 0, f"a log beside the generated files is fine: {rc} {err}")


def case_regenerate_copies():
    """Generating from a regenerated configuration copies its generated files
    byte for byte, pass after pass."""
    workdir()
    m = generate("out")
    if not m:
        return
    first = {n: read(os.path.join("out", n)) for n in os.listdir("out") if n.endswith(".quorx")}
    cfg = "out/tb_config.testvx"
    for outdir in ("again", "third"):
        generate(outdir, cfg=cfg, log=outdir + ".log")
        for n, text in first.items():
            path = os.path.join(outdir, n)
            check(os.path.exists(path) and read(path) == text, f"{path} differs from out/{n}")
        cfg = os.path.join(outdir, "tb_config.testvx")
    generate("out", cfg="out/tb_config.testvx", log="self.log")
    for n, text in first.items():
        check(read(os.path.join("out", n)) == text, f"out/{n} changed when copied onto itself")


# --- inputs that must not hang the program or grow it without end ---

PROMPT_SECONDS = 30  # a refusal comes at once; a run that had to be killed failed


def bounded(program, args, env=None):
    """Runs program, which must end by itself within PROMPT_SECONDS: its exit
    status (None when it had to be killed), standard output and error, and the
    largest resident size in MiB of any program run so far."""
    import resource
    full_env = dict(os.environ)
    for name in ("QUORVEX_DUT_STUB", "QUORVEX_SEC_STUB"):
        full_env.pop(name, None)
    full_env.update(env or {})
    try:
        p = subprocess.run([program] + args, capture_output=True, text=True, timeout=PROMPT_SECONDS,
                           env=full_env)
        rc, out, err = p.returncode, p.stdout, p.stderr
    except subprocess.TimeoutExpired as e:
        rc, out, err = None, e.stdout or "", e.stderr or ""
        out, err = (t.decode(errors="replace") if isinstance(t, bytes) else t for t in (out, err))
    check(rc is not None, f"{args}: still running after {PROMPT_SECONDS} s")
    for report in ("Sanitizer", "runtime error:"):
        check(report not in err, f"{args}: sanitizer report\n{err}")
    return rc, out, err, resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss // 1024


def fifo_refused(program, cfg, log_says):
    """A FIFO as an entry's input in run and generate mode, and a FIFO, a device
    or a directory as the configuration: status 1 at once. log_says(log, err,
    purpose) is the refusal's line for the input."""
    os.mkfifo("fifo.zqx")
    os.mkfifo("fifo.testvx")
    write("fifo_input.testvx", read(cfg).replace("examples/udp.zqx", "fifo.zqx"))
    for extra, purpose in (([], "random data"), (["--out", "out"], "output")):
        rc, out, err, _ = bounded(program, ["--cfg", "fifo_input.testvx", "--seed", "7", "--log", "fifo.log"] + extra)
        check(rc == 1, f"FIFO input {extra}: exit status {rc}")
        log = read("fifo.log") if os.path.exists("fifo.log") else ""
        check(log_says(log, err, purpose), f"FIFO input {extra}: the refusal ({err[-300:]!r})")
        check(banner("fifo.log") is None, f"FIFO input {extra}: no banner")
    for cfg in ("fifo.testvx", "/dev/zero", "examples"):
        rc, out, err, _ = bounded(program, ["--cfg", cfg, "--log", "cfg.log"])
        check(rc == 1, f"configuration {cfg}: exit status {rc}")
        check(f"In Quorvex(Quorvex), {cfg} : not a regular file" in err, f"configuration {cfg}: {err!r}")


def case_fifo_input():
    workdir()
    fifo_refused(QUORVEX, "examples/esp_udp.testvx", lambda log, err, purpose: (
        f"error loading input file for {purpose} : fifo.zqx, index: 2 (not a regular file)" in log))


def case_fifo_output():
    """A FIFO as the log or under a name generate mode writes never holds the
    program: status 1 at once."""
    workdir()
    os.mkfifo("fifo.log")
    rc, out, err, _ = bounded(QUORVEX, ["--cfg", "examples/esp_udp.testvx", "--seed", "7", "--log", "fifo.log"])
    check(rc == 1, f"FIFO log: exit status {rc}")
    os.makedirs("out")
    os.mkfifo("out/tb_config.testvx")
    rc, out, err, _ = bounded(QUORVEX, ["--cfg", "examples/esp_udp.testvx", "--seed", "7", "--out", "out",
                                        "--log", "gen.log"])
    check(rc == 1, f"FIFO configuration to write: exit status {rc}")
    check("regenerated configuration was not written : out/tb_config.testvx" in read("gen.log"),
          "the refusal in the log")


def memory_refused(program, cfg, head):
    """Run mode holds every packet of every entry in memory: a drawn packet count
    or a generated file beyond the memory the run may use is refused before the
    memory is taken, with status 1 and no banner. head begins the program's
    error lines."""
    rc, out, err, _ = bounded(program, ["--cfg", cfg, "--seed", "7", "--out", "out", "--log", "gen.log"])
    check(rc == 0, f"generate mode exit status {rc}: {err}")
    quorx = f"out/output_2_{first_u64(7)}.quorx"
    # A generated file far larger than any memory (sparse: it takes no disk).
    with open(quorx, "r+b") as f:
        f.truncate(1 << 40)
    write("examples/udp.zqx", read("examples/udp.zqx").replace('packets="4..8"', 'packets="4000000000"'))
    rows = ((cfg, "examples/udp.zqx", "the packets made so far and the 4000000000 packets of stream "),
            ("out/tb_config.testvx", quorx, "the file's 1048576 MiB are more than the "))
    for config, entry, said in rows:
        rc, out, err, rss = bounded(program, ["--cfg", config, "--log", "big.log"])
        check(rc == 1, f"{entry}: exit status {rc}")
        check(rss < 1024, f"{entry}: {rss} MiB resident")
        log = read("big.log") if os.path.exists("big.log") else ""
        line = f"{head}index: 2, input file {entry}: run mode holds every packet in memory, and {said}"
        check(line in log, f"{entry}: {line!r} not in the log")
        check("MiB left to the run; lower the packet counts or payload lengths" in log, f"{entry}: the advice")
        check(banner("big.log") is None, f"{entry}: no banner")


def case_memory_refused():
    workdir()
    memory_refused(QUORVEX, "examples/esp_udp.testvx", "<ERROR> :In Quorvex(Quorvex)::main(), ")


def quorx_streams(path):
    """(prot, dir, [(input bytes, expected bytes)]) of every stream of a generated file."""
    import xml.etree.ElementTree as ET
    out = []
    for stream in ET.parse(path).getroot().iter("stream"):
        proto = stream.find("protocol")
        data = lambda e: bytes.fromhex("".join((e.find("data").text or "").split()).replace("_", ""))
        packets = list(zip([data(e) for e in stream.iter("input")], [data(e) for e in stream.iter("expect")]))
        out.append((proto.get("prot"), proto.get("dir"), packets))
    return out


PAYLOAD_KINDS = (("UDPP", '<security name="udpsa"/>'),
                 ("TCPP", '<security name="tcpsa"/>'),
                 ("IP", '<security name="ipsa" ver="IPV4" nh="ICMP"/>'),
                 ("IP", '<security name="ipsa" ver="IPV6" nh="UDP"/>'),
                 ("IP", '<security name="ipsa" ver="IPV4" nh="TCP"/>'),
                 ("TLS13", '<security name="tlsa13"/>'))


def case_payload_files():
    """Every kind that takes a payload file protects the file's bytes, read once,
    and the generated vectors replay PASSED."""
    workdir()
    payload = bytes((i * 7 + 3) & 0xFF for i in range(4096))
    with open("payload.bin", "wb") as f:
        f.write(payload)
    streams = "".join(
        f'<stream name="{prot.lower()}{i}" number="1" packets="4" datalen="40"><protocol prot="{prot}" dir="{d}" '
        f'file="payload.bin">{sec}</protocol></stream>'
        for i, (prot, sec) in enumerate(PAYLOAD_KINDS) for d in ("ENCAP", "DECAP"))
    with open("payload.zqx", "w") as f:
        f.write('<?xml version="1.0"?>\n<quorvex ver="5.2.2" format="zqx" '
                'xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" '
                'xsi:noNamespaceSchemaLocation="../schema/quorvex.xsd"><general/>' + streams + "</quorvex>\n")
    with open("payload.testvx", "w") as f:
        f.write(read("examples/esp_udp.testvx").replace("examples/udp.zqx", "payload.zqx"))
    m = generate("out", cfg="payload.testvx")
    generated = [os.path.join("out", n) for n in os.listdir("out") if n.startswith("output_2_")]
    found = [s for g in generated for s in quorx_streams(g)]
    check(len(found) == 2 * len(PAYLOAD_KINDS), f"{len(found)} payload-file streams generated")
    for prot, direction, packets in found:
        check(len(packets) == 4, f"{prot} {direction}: {len(packets)} packets")
        for k, (given, expected) in enumerate(packets):
            chunk = payload[40 * k:40 * (k + 1)]
            # The sending side's input, the receiving side's expected output: the
            # file's next bytes (behind the headers an IP stream wraps around them).
            plain = given if direction == "ENCAP" else expected
            check(plain == chunk if prot != "IP" else plain.endswith(chunk),
                  f"{prot} {direction} packet {k}: the file's bytes, read once, in order")
    if not m:
        return
    rc, out, err = run(["--cfg", m.group(1), "--log", m.group(2)])
    b = banner(m.group(2))
    if check(b is not None, "run mode logs the summary banner"):
        check(b["verdict"] == "PASSED" and b.get("ERRORS") == "0", f"payload-file streams replay: {b}")


def case_payload_files_refused():
    """A payload file that is refused (a device, a FIFO, a directory, a missing
    file, a name outside the working tree) fails its stream whether or not the
    protocol element holds a security element: generate mode exits with status
    1 naming the refusal, and a run from the input ends FAILED."""
    d = workdir()
    inner = os.path.join(d, "in", "side")  # "../../outside.bin" names no file
    os.makedirs(inner)
    shutil.move(os.path.join(d, "examples"), os.path.join(inner, "examples"))
    os.chdir(inner)
    os.mkfifo("payload.fifo")
    os.mkdir("payload.dir")
    for name in ("/dev/zero", "payload.fifo", "payload.dir", "missing.bin", "../../outside.bin"):
        for record in ('<security name="udpsa"/>', None):
            what = f"{name} {'with' if record else 'without'} a security element"
            protocol = (f'<protocol prot="UDPP" dir="ENCAP" file="{name}">{record}</protocol>' if record
                        else f'<protocol prot="UDPP" dir="ENCAP" file="{name}"/>')
            with open("refused.zqx", "w") as f:
                f.write('<?xml version="1.0"?>\n<quorvex ver="5.2.2" format="zqx"><general/>'
                        f'<stream number="1" packets="3" datalen="40">{protocol}</stream></quorvex>\n')
            with open("refused.testvx", "w") as f:
                f.write(read("examples/esp_udp.testvx").replace("examples/udp.zqx", "refused.zqx"))
            shutil.rmtree("out", ignore_errors=True)
            rc, out, err = run(["--cfg", "refused.testvx", "--seed", "7", "--out", "out", "--log", "gen.log"])
            check(rc == 1, f"{what}: generate mode exit status {rc}, expected 1")
            check(f'the payload file "{name}" is refused : ' in err, f"{what}: refusal named: {err[-2000:]!r}")
            rc, out, err = run(["--cfg", "refused.testvx", "--seed", "7", "--log", "run.log"])
            b = banner("run.log")
            if check(b is not None, f"{what}: run mode logs the summary banner"):
                check(b["verdict"] == "FAILED" and b.get("ERRORS") != "0", f"{what}: the stream fails: {b}")


def passed(log, what, seed=None):
    b = banner(log)
    if check(b is not None, f"{what}: the summary banner is logged"):
        check(b["verdict"] == "PASSED" and b.get("ERRORS") == "0", f"{what}: {b}")
        if seed is not None:
            check(b.get("SEED") == seed, f"{what}: SEED {b.get('SEED')}")
    return b


def windowed_kind(testvx, record, kind, proto, injected=True):
    """Streams of a windowed kind generated from their seed and replayed from
    the files, and run straight from the generator input; the receiving stream
    with injected REPLAY and LATE packets (when the input has one) is answered
    with those statuses."""
    workdir()
    m = generate("out", seed="5", cfg=testvx)
    files = [os.path.join("out", n) for n in os.listdir("out") if n.endswith(".quorx")]
    check(len(files) == 1, f"one generated file, found {files}")
    text = "".join(read(f) for f in files)
    check(f'name="{record}"' in text, f"the generated file holds {kind} records")
    xmllint = shutil.which("xmllint")
    schema = os.path.join(os.path.dirname(EXAMPLES), "schema")
    if xmllint and os.path.isdir(schema):
        for f in files:
            p = subprocess.run([xmllint, "--noout", "--schema", os.path.join(schema, "quorvex.xsd"), f],
                               capture_output=True, text=True)
            check(p.returncode == 0, f"{f} does not validate against quorvex.xsd: {p.stderr}")
    if m:
        rc, out, err = run(["--cfg", m.group(1), "--log", m.group(2)])
        check(rc == 0, f"run mode exit status {rc}: {err}")
        passed(m.group(2), "replayed from the generated file", seed="5")
        log = read(m.group(2))
        check(not injected or f"status match received : 0x{proto:02x}01" in log, f"an injected LATE {kind} packet is reported late")
        check(not injected or f"status match received : 0x{proto:02x}02" in log,
              f"an injected REPLAY {kind} packet is reported replayed")
    rc, out, err = run(["--cfg", testvx, "--seed", "11", "--log", "direct.log"])
    check(rc == 0, f"run mode from the generator input, exit status {rc}: {err}")
    passed("direct.log", "run from the generator input", seed="11")
    return text


def case_kind_plain():
    """Integrity, confidentiality and memory-blob streams generated into files and replayed, and
    replayed straight from the generator input: both PASSED."""
    workdir()
    cfg = "examples/plain.testvx"
    m = generate("out", seed="35", cfg=cfg)
    if m:
        files = [os.path.join("out", n) for n in os.listdir("out") if n.endswith(".quorx")]
        text = "".join(read(f) for f in files)
        for kind in ("INTEGRITY", "CONFIDENT", "BLOB"):
            check(f'prot="{kind}"' in text, f"the generated file holds {kind} streams")
        streams, packets = counts(files)
        rc, out, err = run(["--cfg", m.group(1), "--log", m.group(2)])
        check(rc == 0, f"run of the generated files: exit status {rc}: {err}")
        b = passed(m.group(2), "generated files", "35")
        if b:
            check(b.get("STREAMS") == str(streams), f"STREAMS {b.get('STREAMS')}, files hold {streams}")
            check(b.get("PACKETS") == str(packets), f"PACKETS {b.get('PACKETS')}, files hold {packets}")
    rc, out, err = run(["--cfg", cfg, "--seed", "35", "--log", "direct.log"])
    check(rc == 0, f"run from the generator input: exit status {rc}: {err}")
    passed("direct.log", "generator input", "35")

def case_kind_macsec():
    windowed_kind("examples/macsec.testvx", "macsecsa", "MACsec", 0x02)


def case_kind_srtp():
    windowed_kind("examples/srtp.testvx", "srtpsa", "SRTP", 0x09)


# --- one kind end to end ---

KIND_CONFIG = """<?xml version="1.0"?>
<testvx ver="5.2.2" format="testvx">
 <general loglvl="4" stdout="false" platform="GENVEC" endian="BIG" ptrsize="8" sgtsize="16"/>
 <flowring name="kflow" index="1" size="16" addr="0">
  <inring name="kin" index="1" flow="kflow" size="8" addr="0" input="{input}"/>
{responders}  <outring name="kout" index="1" flow="kflow" size="8" addr="0"/>
 </flowring>
</testvx>
"""


RESPONDER = ('  <responder name="k{i}" index="1" threads="2" flow="kflow" units="us" readlatency="0" '
             'computelatency="0..20" writelatency="0"/>\n')


def kind_case(example, responders=2):
    """The kind's example generated into files and replayed from them, and run
    straight from the generator input, by the given number of responders on the
    one flow: both runs PASSED without errors. Returns the generated file's text."""
    workdir()
    with open("kind.testvx", "w") as f:
        f.write(KIND_CONFIG.format(input="examples/" + example,
                                   responders="".join(RESPONDER.format(i=i) for i in range(responders))))
    m = generate("out", cfg="kind.testvx")
    files = [os.path.join("out", n) for n in os.listdir("out") if n.endswith(".quorx")]
    check(len(files) == 1, f"generated files {files}")
    if not m or len(files) != 1:
        return ""
    streams, packets = counts(files)
    for what, args in (("from the files", ["--cfg", m.group(1), "--log", "files.log"]),
                       ("from the input", ["--cfg", "kind.testvx", "--seed", "7", "--log", "input.log"])):
        rc, out, err = run(args)
        check(rc == 0, f"{what}: exit status {rc}: {err}")
        b = banner(args[-1])
        if check(b is not None, f"{what}: banner logged"):
            check(b["verdict"] == "PASSED", f"{what}: verdict {b['verdict']}")
            check(b.get("ERRORS") == "0", f"{what}: ERRORS {b.get('ERRORS')}")
            check(b.get("STREAMS") == str(streams), f"{what}: STREAMS {b.get('STREAMS')}, files hold {streams}")
            check(b.get("PACKETS") == str(packets), f"{what}: PACKETS {b.get('PACKETS')}, files hold {packets}")
    return read(files[0])


def case_kind_ecdsaed():
    text = kind_case("ecdsaed.zqx")
    for mode, dirn in (("GENKEYPAIR", "ENCAP"), ("PKISIGN", "ENCAP"), ("PKIVERIFY", "DECAP")):
        check(re.search(r'<protocol prot="ECDSAED" dir="%s">\s*<security name="ecdsaedsa" mode="%s"' % (dirn, mode),
                        text) is not None, f"a {mode} stream of direction {dirn}")
    check(re.search(r'prvkey="302E020100300506032B6570042204', text) is not None, "PKCS #8 key text")
    check(" PASSED" in read("files.log"), "signatures checked by verification")


def case_kind_ecdsa():
    """ECDSA streams over a prime and a binary curve in every key mode, served by two
    responders on one flow; the signing streams are checked by verification."""
    text = kind_case("ecdsa.zqx", responders=2)
    for kind, record, curve in (("ECDSAFP", "ecdsafpsa", "secp256r1"), ("ECDSAF2M", "ecdsaf2msa", "sect233k1")):
        for mode, dirn in (("GENKEYPAIR", "ENCAP"), ("PKISIGN", "ENCAP"), ("PKIVERIFY", "DECAP")):
            check(re.search(r'<protocol prot="%s" dir="%s">\s*<security name="%s" bitsize="0" mode="%s" '
                            r'hash="HASH_SHA2_256" curve="%s"' % (kind, dirn, record, mode, curve), text) is not None,
                  f"a {kind} {mode} stream of direction {dirn}")
    check(re.search(r'prvkey="30', text) is not None, "PKCS #8 key text")
    check(" PASSED" in read("files.log"), "signatures checked by verification")


def case_kind_tls13():
    text = kind_case("tls13.zqx")
    for suite in ("TLS_AES_128_GCM_SHA256", "TLS_AES_256_GCM_SHA384", "TLS_CHACHA20_POLY1305_SHA256",
                  "TLS_AES_128_CCM_SHA256", "TLS_AES_128_CCM_8_SHA256"):
        for dirn in ("ENCAP", "DECAP"):
            check(re.search(r'<protocol prot="TLS13" dir="%s">\s*<security name="tlsa13" dir="%s" ciphersuite="%s"'
                            % (dirn, dirn, suite), text) is not None, f"a {suite} stream of direction {dirn}")


def case_kind_lms():
    """LMS streams in every key mode; the signing streams are checked by the
    post-processing engine's verification."""
    text = kind_case("lms.zqx")
    for mode, dirn in (("GENKEYPAIR", "ENCAP"), ("PKISIGN", "ENCAP"), ("PKIVERIFY", "DECAP")):
        check(re.search(r'<protocol prot="LMS" dir="%s">\s*<security name="lmsa" mode="%s"' % (dirn, mode),
                        text) is not None, f"a {mode} stream of direction {dirn}")


def case_kind_wimax():
    """WiMAX streams of AES-CCM and SM4-CCM both ways, two responders on the
    one flow: PASSED from the files and from the input. The stream without
    encryption (EC clear) replays from its file because its key, which the ICV
    needs, is written with it."""
    text = windowed_kind("examples/wimax.testvx", "wimaxsa", "WiMAX", 0x05)
    for dirn in ("ENCAP", "DECAP"):
        check(re.search(r'<protocol prot="WIMAX" dir="%s"[^>]*>\s*<security name="wimaxsa"' % dirn, text)
              is not None, f"a WiMAX stream of direction {dirn}")
    for cipher in ("AES_CCM", "SM4_CCM"):
        check(f'cipher="{cipher}"' in text, f"a {cipher} record")
    check(re.search(r'<security name="wimaxsa"[^>]* ec="false"[^>]* ckeylen="16" cipherkey="[0-9A-F]{32}"', text)
          is not None, "a record without encryption is written with its key")


def case_kind_lte():
    """LTE PDCP bearers both ways, two responders on the one flow: data PDUs
    under every ciphering and integrity pair (one bearer's 7-bit sequence
    number wrapping), status reports, LTE-WLAN status reports, feedback and an
    end marker; PASSED from the files and from the input."""
    text = windowed_kind("examples/lte.testvx", "ltesa", "LTE", 0x06, injected=False)
    for dirn in ("UPLINK", "DOWNLINK"):
        check(re.search(r'<protocol prot="LTE" dir="%s"[^>]*>\s*<security name="ltesa"' % dirn, text)
              is not None, f"an LTE stream of direction {dirn}")
    for pdutype in ("0", "1", "2", "3"):
        check(f'datctrl="0" pdutype="{pdutype}"' in text, f"a control PDU stream of type {pdutype}")
    for cipher in ("SNOWE", "ZUCE", "AES_CTR", "SNOWV", "SNOWV_GCM"):
        check(f'cipher="{cipher}"' in text, f"a {cipher} record")
    statuses = set(re.findall(r'<expect [^>]*status="(\d+)"', text))
    check(statuses == {"0"}, f"every generated LTE PDU has status 0, found {statuses}")


def case_kind_rlc():
    """RLC bearers both ways, two responders on the one flow: AM data PDUs with
    the SUFI behind the SDU (ciphered with it, or without ciphering handed back
    with the SDU), AM without a length indicator, UM with and without one (one
    bearer's 7-bit number wrapping), STATUS, RESET, RESET ACK and an end marker;
    PASSED from the files and from the input, and from examples/rlc.testvx."""
    text = kind_case("rlc.zqx")
    for dirn in ("UPLINK", "DOWNLINK"):
        check(re.search(r'<protocol prot="RLC" dir="%s">\s*<security name="ltesa" type="RLC"' % dirn, text)
              is not None, f"an RLC stream of direction {dirn}")
    for pdutype in ("0", "1", "2", "3"):
        check(f'datctrl="0" pdutype="{pdutype}"' in text, f"a control PDU stream of type {pdutype}")
    for snlen in ("7", "12"):
        check(re.search(r'datctrl="1"[^>]* snlen="%s"' % snlen, text) is not None, f"{snlen}-bit data PDUs")
    statuses = set(re.findall(r'<expect [^>]*status="(\d+)"', text))
    check(statuses == {"0"}, f"every generated RLC PDU has status 0, found {statuses}")

    # The receiving bearer without ciphering expects the SDU followed by the SUFI,
    # the bytes of its PDU behind the header.
    def hexdata(block):
        return re.sub(r"[\s_]", "", block)
    found = 0
    for body in re.findall(r"<stream [^>]*>(.*?)</stream>", text, re.S):
        m = re.search(r'dir="DOWNLINK" cipher="NULL_CIPHER"[^>]* poll="1"[^>]* hdrext="0"[^>]* sufi="([0-9A-F]+)"', body)
        if not m:
            continue
        sufi = m.group(1)
        inputs = [hexdata(d) for d in re.findall(r"<input [^>]*>\s*<data [^>]*>(.*?)</data>", body, re.S)]
        expects = [hexdata(d) for d in re.findall(r"<expect [^>]*>\s*<data [^>]*>(.*?)</data>", body, re.S)]
        check(len(inputs) == len(expects) and inputs, "packets of the bearer without ciphering")
        for i, e in zip(inputs, expects):
            found += 1
            check(e.endswith(sufi) and i.endswith(e) and len(i) - len(e) in (6, 8),
                  f"expected {e} is the PDU {i} behind its header, ending in the SUFI {sufi}")
    check(found > 0, "a receiving bearer without ciphering and with SUFI")

    rc, out, err = run(["--cfg", "examples/rlc.testvx", "--seed", "11", "--log", "direct.log"])
    check(rc == 0, f"examples/rlc.testvx: exit status {rc}: {err}")
    passed("direct.log", "examples/rlc.testvx", seed="11")


def case_kind_wifi():
    """802.11 streams, WiFi and WiGig, data and management frames, every
    protection row both ways, two responders on the one flow: PASSED from the
    files and from the input. WiGig streams are WiFi streams whose record says
    WIGIG."""
    text = windowed_kind("examples/wifi.testvx", "wifisa", "WiFi", 0x03)
    for dirn in ("ENCAP", "DECAP"):
        check(re.search(r'<protocol prot="WIFI" dir="%s"[^>]*>\s*<security name="wifisa"' % dirn, text)
              is not None, f"a WiFi stream of direction {dirn}")
    for mode in ("WIFI", "WIGIG"):
        check(f'mode="{mode}"' in text, f"a {mode} record")
    for cipher in ("AES_CCM", "SM4_GCM", "AES_GCM", "SM4_CCM"):
        check(f'cipher="{cipher}"' in text, f"a {cipher} record")
    for auth in ("AES_CMAC", "AES_GMAC"):
        check(re.search(r'cipher="NULL_CIPHER" auth="%s"' % auth, text) is not None, f"a BIP {auth} record")
    check('framectl="0"' in text and 'framectl="4547"' in text, "management and QoS data frames")


def case_kind_rsa_dsa():
    """RSA and DSA streams in every key mode and both directions, two responders
    on the one flow. Signatures are
    checked by verification, encryptions by decrypting them back into the
    payload, decryptions by comparing the device's plaintext with the payload:
    a changed payload byte in an encryption and in a decryption stream of the
    file fails exactly those two packets."""
    text = kind_case("rsa_dsa.zqx", responders=2)
    rows = (("RSA", "rsasa", "GENKEYPAIR", "ENCAP"), ("RSA", "rsasa", "PKISIGN", "ENCAP"),
            ("RSA", "rsasa", "RSAENCRYPT", "ENCAP"), ("RSA", "rsasa", "PKIVERIFY", "DECAP"),
            ("RSA", "rsasa", "RSADECRYPT", "DECAP"), ("DSA", "dsasa", "GENKEYPAIR", "ENCAP"),
            ("DSA", "dsasa", "PKISIGN", "ENCAP"), ("DSA", "dsasa", "PKIVERIFY", "DECAP"))
    for prot, name, mode, dirn in rows:
        check(re.search(r'<protocol prot="%s" dir="%s">\s*<security name="%s" bitsize="\d+" mode="%s"'
                        % (prot, dirn, name, mode), text) is not None, f"a {prot} {mode} stream of direction {dirn}")
    files = [os.path.join("out", n) for n in os.listdir("out") if n.endswith(".quorx")]
    if not text or len(files) != 1:
        return
    flipped = 0
    for mode in ("RSAENCRYPT", "RSADECRYPT"):
        for stream in re.finditer(r'<stream name="[^"]*">.*?</stream>', text, re.S):
            body = stream.group(0)
            if f'mode="{mode}"' not in body:
                continue
            m = re.search(r'(<expect [^>]*>\s*<data width="1" len="[1-9]\d*">\s*)([0-9A-Fa-f]{2})', body)
            if not m:
                continue
            changed = body[:m.start(2)] + "%02X" % (int(m.group(2), 16) ^ 1) + body[m.end(2):]
            text = text.replace(body, changed)
            flipped += 1
            break
    check(flipped == 2, f"changed one payload byte in {flipped} streams")
    with open(files[0], "w") as f:
        f.write(text)
    rc, out, err = run(["--cfg", "out/tb_config.testvx", "--log", "flipped.log"])
    b = banner("flipped.log")
    if check(b is not None, "banner logged after the change"):
        check(b["verdict"] == "FAILED", f"changed payloads: verdict {b['verdict']}")
        check(b.get("ERRORS") == "2", f"changed payloads: ERRORS {b.get('ERRORS')}")
    check(read("flipped.log").count(" data mismatch : ") == 2, "both mismatches logged")


def case_kind_tls():
    """SSL, TLS and DTLS streams both ways, two responders on the one flow:
    PASSED from the files and from the input; the receiving DTLS stream's
    injected REPLAY and LATE records are reported as such, and the sending
    streams with a fresh IV per record expect their payload, which the device's
    records give back once opened."""
    import xml.etree.ElementTree as ET
    text = windowed_kind("examples/tls.testvx", "tlsa", "TLS", 0x08)
    for ver in ("SSL30", "TLS10", "TLS11", "TLS12", "DTLS"):
        check(f'ver="{ver}"' in text, f"a {ver} record")
    check(re.search(r'<security name="tlsa"[^>]* ver="DTLS"[^>]* arlen="64" arwin="[0-9A-F]{16}"', text)
          is not None, "a receiving DTLS record with its window")
    files = [os.path.join("out", n) for n in os.listdir("out") if n.endswith(".quorx")]
    post = 0
    for f in files:
        for stream in ET.parse(f).getroot().iter("stream"):
            proto, sec = stream.find("protocol"), stream.find("protocol/security")
            if proto is None or sec is None or proto.get("prot") != "TLS" or sec.get("randiv") != "true":
                continue
            data = lambda e: "".join((e.find("data").text or "").split()).replace("_", "")
            inputs = [data(e) for e in stream.iter("input")]
            expects = [data(e) for e in stream.iter("expect")]
            lengths = [int(e.get("len")) for e in stream.iter("output")]
            if proto.get("dir") == "ENCAP":
                post += 1
                check(inputs == expects, "a post-processed stream expects its payload")
                check(all(n > len(i) // 2 for n, i in zip(lengths, inputs)), "its output length is the record's")
    check(post >= 2, f"{post} post-processed sending streams")


def case_kind_xmss():
    """XMSS streams in every key mode and both directions, two responders on the
    one flow; the signing streams are checked by the post-processing engine's
    verification, the receiving streams verify the file's own signatures under
    the keys the file carries."""
    text = kind_case("xmss.zqx")
    for mode, dirn in (("GENKEYPAIR", "ENCAP"), ("PKISIGN", "ENCAP"), ("PKIVERIFY", "DECAP")):
        check(re.search(r'<protocol prot="XMSS" dir="%s">\s*<security name="xmssa" mode="%s" auth="XMSS_SHA2_10_256"'
                        r' height="10" len="67" wintz="16" prvkey="[0-9A-F]*" pubkey="[0-9A-F]*"' % (dirn, mode),
                        text) is not None, f"a {mode} stream of direction {dirn}")
    check(re.search(r'pubkey="00000001[0-9A-F]{128}"', text) is not None, "a public key written")
    check(" PASSED" in read("files.log"), "signatures checked by verification")


EVERY_KIND = {"UDPP", "TCPP", "ICMPP", "IP", "IPSEC", "TLS", "TLS13", "MACSEC", "SRTP", "WIFI", "WIGIG", "WIMAX",
              "LTE", "RLC", "INTEGRITY", "CONFIDENT", "BLOB", "RSA", "DSA", "ECDSAFP", "ECDSAF2M", "ECDSAED", "XMSS",
              "LMS"}


def thread_sanitized():
    """Whether the program under test is built with ThreadSanitizer."""
    p = subprocess.run(["ldd", QUORVEX], capture_output=True, text=True)
    return "libtsan" in p.stdout


def case_all_kinds():
    """Every kind at once (examples/all_kinds.testvx: one test entry per family,
    all entries running together): generated into files and replayed on GENVEC,
    on GENVECDUT with the device stand-in, and run straight from the generator
    input; every run PASSED with every stream and packet of the files. Under
    ThreadSanitizer the XMSS streams are left out: the key generation of this
    system's own XMSS code, instrumented, outlasts a run's time limit there; the
    ordinary and address-sanitized runs keep them."""
    workdir()
    kinds = set(EVERY_KIND)
    if thread_sanitized():
        path = "examples/all_hashsig.zqx"
        text = read(path)
        write(path, re.sub(r'\s*<protocol prot="XMSS".*?</protocol>', "", text))
        check('prot="XMSS"' not in read(path) and 'prot="LMS"' in read(path), "XMSS streams left out")
        kinds.discard("XMSS")
    cfg = "examples/all_kinds.testvx"
    m = generate("out", cfg=cfg)
    files = sorted(os.path.join("out", n) for n in os.listdir("out") if n.endswith(".quorx"))
    check(len(files) == 7, f"one generated file per family: {files}")
    if not m:
        return
    text = "".join(read(f) for f in files)
    made = set(re.findall(r'<protocol prot="(\w+)"', text))
    if re.search(r'<security name="wifisa"[^>]* mode="WIGIG"', text):
        made.add("WIGIG")  # WiGig streams are WiFi streams whose record says WIGIG
    check(made == kinds, f"kinds generated {sorted(made)}, expected {sorted(kinds)}")
    xmllint = shutil.which("xmllint")
    if xmllint:
        schema = os.path.join(os.path.dirname(EXAMPLES), "schema", "quorvex.xsd")
        for f in files:
            p = subprocess.run([xmllint, "--noout", "--schema", schema, f], capture_output=True, text=True)
            check(p.returncode == 0, f"{f} does not validate against quorvex.xsd: {p.stderr[-2000:]}")
    streams, packets = counts(files)
    platform_config(m.group(1), "dut.testvx", "GENVECDUT")
    runs = (("files on GENVEC", ["--cfg", m.group(1), "--log", "genvec.log"], None),
            ("files on GENVECDUT", ["--cfg", "dut.testvx", "--log", "dut.log"], {"QUORVEX_DUT_STUB": "1"}),
            ("the input on GENVEC", ["--cfg", cfg, "--seed", "7", "--log", "input.log"], None))
    for what, args, env in runs:
        rc, out, err = run(args, env=env)
        check(rc == 0, f"{what}: exit status {rc}: {err[-2000:]}")
        b = banner(args[-1])
        if check(b is not None, f"{what}: banner logged"):
            check(b["verdict"] == "PASSED", f"{what}: verdict {b['verdict']}")
            check(b.get("ERRORS") == "0", f"{what}: ERRORS {b.get('ERRORS')}")
            check(b.get("RESPONDERS") == "7", f"{what}: RESPONDERS {b.get('RESPONDERS')}")
            check(b.get("STREAMS") == str(streams), f"{what}: STREAMS {b.get('STREAMS')}, files hold {streams}")
            check(b.get("PACKETS") == str(packets), f"{what}: PACKETS {b.get('PACKETS')}, files hold {packets}")
    check("qdutstub::run() device stand-in serving the rings" in read("dut.log"), "the stand-in served the rings")


CASES = {name[5:]: fn for name, fn in globals().items() if name.startswith("case_")}


def main():
    global QUORVEX, EXAMPLES
    if len(sys.argv) != 4 or sys.argv[3] not in CASES:
        print(__doc__ + "\ncases: " + " ".join(CASES), file=sys.stderr)
        return 2
    QUORVEX = os.path.abspath(sys.argv[1])
    EXAMPLES = os.path.abspath(sys.argv[2])
    here = os.getcwd()
    try:
        CASES[sys.argv[3]]()
    finally:
        work = os.getcwd()
        os.chdir(here)
        if not failures and os.path.basename(work).startswith("quorvex_acceptance_"):
            shutil.rmtree(work, ignore_errors=True)
    for f in failures:
        print("FAILED:", f)
    if failures:
        print("work directory kept:", work)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

