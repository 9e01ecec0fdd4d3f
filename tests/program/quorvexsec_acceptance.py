#!/usr/bin/python3
"""Acceptance of the quorvexsec program, run end to end on the bundled example.

    quorvexsec_acceptance.py QUORVEXSEC QUORVEX EXAMPLES_DIR CASE

Each case works in a fresh temporary directory holding a copy of examples/ (as
the quorvex cases do). No SEC/CAAM accelerator serves the rings here, so the
run-mode cases are those that end without one: no entries, a platform refused
and an entry that fails to load; the settings case and the stand_in_* cases
run against the in-process stand-in accelerator (QUORVEX_SEC_STUB=1), the
latter on examples/sec.testvx (every kind the accelerator takes, both ways,
with 8- and 4-byte pointers), and without it. Exit status 0 when the case holds; otherwise the failures are
printed.
"""

import os
import re
import shutil
import subprocess
import sys

import quorvex_acceptance as qa

QUORVEXSEC = None
check = qa.check
read = qa.read
banner = qa.banner


def run_program(program, args, env=None):
    full_env = dict(os.environ)
    for name in ("QUORVEX_DUT_STUB", "QUORVEX_SEC_STUB"):
        full_env.pop(name, None)
    if env:
        full_env.update(env)
    p = subprocess.run([program] + args, capture_output=True, text=True, timeout=qa.RUN_TIMEOUT, env=full_env)
    for report in ("Sanitizer", "runtime error:"):
        check(report not in p.stderr, f"{args}: sanitizer report\n{p.stderr}")
    return p.returncode, p.stdout, p.stderr


def run(args, env=None):
    return run_program(QUORVEXSEC, args, env)


def sec_config(dst, src="examples/esp_udp.testvx", platform="SEC", general=None, entries=True):
    """The example configuration with another platform (and general attributes),
    or without its test entries."""
    text = re.sub(r'platform="\w+"', f'platform="{platform}"', read(src))
    for name, value in (general or {}).items():
        text = re.sub(rf'{name}="\w+"', f'{name}="{value}"', text)
    if not entries:
        text = re.sub(r"<flowring.*</flowring>\n", "", text, flags=re.S)
    with open(dst, "w") as f:
        f.write(text)


def usage_part(text):
    return text.split("Environment:")[0]


# --- cases ---

def case_usage():
    for args in ([], ["--help"], ["-h", "--cfg", "nothing.testvx"]):
        rc, out, err = run(args)
        _, theirs, _ = run_program(qa.QUORVEX, args)
        check(rc == 0, f"{args}: exit status {rc}")
        check("USAGE: quorvex [options]" in out, f"{args}: usage text on standard output")
        check(usage_part(out) == usage_part(theirs), f"{args}: the usage text is quorvex's")
        check("QUORVEX_SEC_STUB=1" in out, f"{args}: the stand-in's environment setting in --help")


def case_missing_argument():
    """quorvex's case, on quorvexsec."""
    as_quorvexsec(qa.case_missing_argument)


def as_quorvexsec(case):
    """Runs a case of quorvex's script on quorvexsec."""
    quorvex = qa.QUORVEX
    qa.QUORVEX = QUORVEXSEC
    try:
        case()
    finally:
        qa.QUORVEX = quorvex


def case_unknown_option():
    as_quorvexsec(qa.case_unknown_option)


STAND_IN = {"QUORVEX_SEC_STUB": "1"}


def case_configuration_elements_refused():
    """quorvex's refused elements on a SEC configuration that would otherwise
    run (served by the stand-in)."""
    qa.workdir()
    sec_config("sec.testvx")
    as_quorvexsec(lambda: qa.elements_refused("sec.testvx", env=STAND_IN))


def case_failed_generation():
    qa.workdir()
    sec_config("sec.testvx")
    as_quorvexsec(lambda: qa.failed_generation("sec.testvx", env=STAND_IN))


def case_platform_refused():
    """A platform other than SEC: nothing is run, so status 1 (as quorvex
    refusing SEC), and --help of both programs says so."""
    qa.workdir()
    rc, out, err = run(["--cfg", "examples/esp_udp.testvx", "--log", "genvec.log", "--seed", "7"])
    check(rc == 1, f"exit status {rc}, expected 1")
    log = read("genvec.log")
    regenerate = log.find(f"<WARN>  :Regenerate string : {QUORVEXSEC} --seed 7 --cfg examples/esp_udp.testvx "
                          "--log <output_dir>/gen.log --out <output_dir>")
    generated = log.find("<WARN>  :Generated with SEED=42, STREAMS: ")
    refused = log.find("<ERROR> :In quorvexsec(), please use quorvex for non-SEC based testbench...")
    check(0 <= regenerate < generated < refused, "the first entry's two lines, then the refusal")
    check(log.count("Generated with SEED=") == 1, "only the first entry is generated")
    check("qsecproducer" not in log, "no producer is started")
    check(banner("genvec.log") is None, "no banner after the refusal")
    for program, refusal in ((QUORVEXSEC, "a platform other than SEC refused"),
                             (qa.QUORVEX, "platform SEC refused")):
        rc, out, err = run_program(program, ["--help"])
        check(re.search(r"a run that stops before its banner \(" + refusal + r",[^)]*\)\s+exits with status 1",
                        " ".join(out.split())) is not None,
              f"{os.path.basename(program)} --help: a refused platform exits with status 1\n{out}")


def case_no_entries():
    qa.workdir()
    for platform in ("SEC", "GENVEC"):
        sec_config("empty.testvx", platform=platform, entries=False)
        rc, out, err = run(["--cfg", "empty.testvx", "--log", "empty.log", "--seed", "7"])
        check(rc == 0, f"{platform}: exit status {rc}: {err}")
        b = banner("empty.log")
        check(b is not None and b["verdict"] == "PASSED", f"{platform}: banner {b}")
        if b:
            check((b.get("ERRORS"), b.get("FLOWS"), b.get("PACKETS"), b.get("SEED")) == ("0", "0", "0", "7"),
                  f"{platform}: banner fields {b}")
        check("nothing in this process serves the rings" not in read("empty.log"),
              f"{platform}: no warning without entries")


def case_generate_names():
    """Generate mode writes what quorvex writes for the same configuration and seed."""
    here = qa.workdir()
    sec_config("sec.testvx")
    rc, out, err = run(["--cfg", "sec.testvx", "--seed", "7", "--out", "out", "--log", "gen.log"])
    check(rc == 0, f"exit status {rc}: {err}")
    check(f"Run generated configuration : {QUORVEXSEC} --cfg out/tb_config.testvx --log out/run.log"
          in read("gen.log"), "the logged command line runs quorvexsec")
    theirs = qa.workdir()
    sec_config("sec.testvx")
    rc, out, err = run_program(qa.QUORVEX, ["--cfg", "sec.testvx", "--seed", "7", "--out", "out", "--log", "gen.log"])
    check(rc == 0, f"quorvex exit status {rc}: {err}")
    mine = sorted(os.listdir(os.path.join(here, "out")))
    check(mine == sorted(os.listdir(os.path.join(theirs, "out"))), f"file names {mine}")
    check(f"output_2_{qa.first_u64(7)}.quorx" in mine and "output_1_42.quorx" in mine, f"file names {mine}")
    for name in mine:
        check(read(os.path.join(here, "out", name)) == read(os.path.join(theirs, "out", name)),
              f"{name}: the same content")
    shutil.rmtree(theirs, ignore_errors=True)
    os.chdir(here)


def case_settings_reach_bench():
    """LITTLE, 4-byte pointers and 8-byte scatter-gather entries reach every
    bench. 4-byte pointers keep what the accelerator is handed below 4 GiB, so
    no packet is refused for its address; the stand-in serves the rings."""
    qa.workdir()
    sec_config("little.testvx", general={"endian": "LITTLE", "ptrsize": "4", "sgtsize": "8"})
    rc, out, err = run(["--cfg", "little.testvx", "--log", "little.log", "--seed", "7"], env=STUB)
    check(rc == 0, f"exit status {rc}: {err}")
    log = read("little.log")
    check(log.count("qsecproducer::qsecproducer() endian=LITTLE ptrsize=4 sgtsize=8") == 2, "both benches")
    check("4-byte pointer" not in log, "no address refused for a 4-byte pointer")
    b = banner("little.log")
    check(b is not None, "banner logged")
    if b:
        # A flow whose descriptor cannot name its algorithms is not announced
        # and its packets are not issued.
        check(b.get("FLOWS") == str(log.count("qsecproducer::setup() setup flow=") +
                                    log.count("its shared descriptor cannot name")), f"flows {b}")
        check(b.get("PACKETS") == str(log.count("qsecproducer::issue() issuing packet=") +
                                      log.count(" not issued: flow ")), f"packets {b}")


def case_rings_refused():
    """A ring address given in the configuration (memory this program did not
    allocate) and a ring size of 0 are refused before anything is generated."""
    qa.workdir()
    sec_config("rings.testvx")
    text = read("rings.testvx")
    for what, changed, line in (
            ("address", text.replace('name="espin" index="1" flow="espflow" size="8" addr="0"',
                                     'name="espin" index="1" flow="espflow" size="8" addr="0x1000"'),
             "<ERROR> :In quorvexsec(), index: 1, input ring address 0x1000 is not memory of this program"),
            ("size", text.replace('name="udpout" index="2" flow="udpflow" size="8"',
                                  'name="udpout" index="2" flow="udpflow" size="0"'),
             "<ERROR> :In quorvexsec(), index: 2, output ring size 0 is outside 1..1048576")):
        with open("rings.testvx", "w") as f:
            f.write(changed)
        rc, out, err = run(["--cfg", "rings.testvx", "--log", "rings.log", "--seed", "7"])
        check(rc == 1, f"{what}: exit status {rc}")
        log = read("rings.log")
        check(line in log, f"{what}: refusal line")
        check("Generated with" not in log and banner("rings.log") is None, f"{what}: nothing run")


def case_stop_on_late_failure():
    """An entry that cannot be loaded stops the entries already running (their
    producers wait for an accelerator that never answers) and ends with status 1."""
    qa.workdir()
    sec_config("late.testvx")
    text = read("late.testvx")
    with open("late.testvx", "w") as f:
        f.write(text.replace("examples/udp.zqx", "examples/absent.zqx"))
    rc, out, err = run(["--cfg", "late.testvx", "--log", "late.log", "--seed", "7"])
    check(rc == 1, f"missing input: exit status {rc}")
    check("In Quorvex(Quorvex), error loading input file : examples/absent.zqx" in err, f"stderr {err!r}")
    log = read("late.log")
    check("stopping the test entries already running" in log, "the running entry is stopped")
    check("qsecproducer::run() stopped: " in log, "its producer counts what it has not checked")
    check(banner("late.log") is None, "no banner")

    with open("badseed.zqx", "w") as f:
        f.write(read("examples/udp.zqx").replace("<general", '<general seed="12abc"', 1))
    with open("late.testvx", "w") as f:
        f.write(text.replace("examples/udp.zqx", "badseed.zqx"))
    rc, out, err = run(["--cfg", "late.testvx", "--log", "late.log", "--seed", "7"])
    check(rc == 1, f"bad seed: exit status {rc}")
    log = read("late.log")
    check("<ERROR> :In quorvexsec(), exception caught: " in log, "the exception is logged")
    check("qsecproducer::run() stopped: " in log, "the running entry is stopped")
    check(banner("late.log") is None, "no banner")


def case_fifo_input():
    qa.workdir()
    sec_config("sec.testvx")
    qa.fifo_refused(QUORVEXSEC, "sec.testvx", lambda log, err, purpose: (
        "In Quorvex(Quorvex), error loading input file : fifo.zqx (not a regular file)" in err))


def case_memory_refused():
    qa.workdir()
    sec_config("sec.testvx")
    qa.memory_refused(QUORVEXSEC, "sec.testvx", "<ERROR> :In quorvexsec(), ")


# --- end to end against the stand-in accelerator ---

STUB = {"QUORVEX_SEC_STUB": "1"}
# Without the stand-in nothing answers the producer, which polls for ever: the
# run is ended after this many seconds.
UNSERVED_SECONDS = 8
SEC_KINDS = ("IPSEC", "MACSEC", "SRTP", "TLS", "WIFI", "WIMAX", "LTE", "RLC")


def generate_sec():
    """examples/sec.testvx generated with seed 7 into out/: the regenerated
    configuration, the generated file and its stream and packet counts."""
    qa.workdir()
    rc, out, err = run(["--cfg", "examples/sec.testvx", "--seed", "7", "--out", "out", "--log", "gen.log"])
    check(rc == 0, f"generate mode exit status {rc}: {err}")
    m = qa.HINT.search(read("gen.log"))
    files = [os.path.join("out", n) for n in os.listdir("out") if n.endswith(".quorx")] if m else []
    if not check(m is not None and len(files) == 1, f"generated configuration and one file: {files}"):
        return None, None, 0, 0
    streams, packets = qa.counts(files)
    return m.group(1), files[0], streams, packets


def expect_banner(log, verdict, errors, streams, packets):
    b = banner(log)
    if not check(b is not None, f"{log}: banner logged"):
        return
    check(b["verdict"] == verdict, f"{log}: verdict {b['verdict']}, expected {verdict}")
    check(b.get("ERRORS") == str(errors), f"{log}: ERRORS {b.get('ERRORS')}, expected {errors}")
    check(b.get("FLOWS") == str(streams), f"{log}: FLOWS {b.get('FLOWS')}, the file holds {streams}")
    check(b.get("PACKETS") == str(packets), f"{log}: PACKETS {b.get('PACKETS')}, the file holds {packets}")


def case_stand_in_run():
    """Every kind the accelerator takes, both ways, generated into a file and
    replayed from it against the stand-in: PASSED, no error, the file's flows
    and packets."""
    cfg, path, streams, packets = generate_sec()
    if not cfg:
        return
    text = read(path)
    for kind in SEC_KINDS:
        check(f'prot="{kind}"' in text, f"a {kind} stream in the generated file")
    for record in ('mode="WIGIG"', 'ver="DTLS"'):
        check(record in text, f"a record with {record} in the generated file")
    for dirn in ("ENCAP", "DECAP", "UPLINK", "DOWNLINK"):
        check(f'dir="{dirn}"' in text, f"a stream of direction {dirn}")
    # The run line generate mode logged, as it stands: this program, the
    # regenerated configuration, a log of its own.
    words = qa.logged_command("gen.log", "Run generated configuration : ")
    check(words == [QUORVEXSEC, "--cfg", cfg, "--log", "out/run.log"], f"the logged run command: {words}")
    generation_log = read("gen.log")
    rc, out, err = qa.run_logged(words, env=STUB, clear=("QUORVEX_DUT_STUB", "QUORVEX_SEC_STUB"))
    check(rc == 0, f"exit status {rc}: {err}")
    check(read("gen.log") == generation_log, "the logged run leaves the generation log as it was")
    expect_banner("out/run.log", "PASSED", 0, streams, packets)
    log = read("out/run.log")
    check("qsecstub::start() SEC stand-in serving the rings" in log, "the stand-in served the rings")
    check("qsecstub::serve() job refused" not in log, "no job refused")


def case_stand_in_ptrsize4():
    """The same generated file replayed with 4-byte pointers (in either word
    order): every address the accelerator is given lies below 4 GiB, and the
    run PASSED like the 8-byte one."""
    cfg, path, streams, packets = generate_sec()
    if not cfg:
        return
    for endian in ("BIG", "LITTLE"):
        sec_config("p4.testvx", src=cfg, general={"ptrsize": "4", "endian": endian})
        rc, out, err = run(["--cfg", "p4.testvx", "--log", "p4.log"], env=STUB)
        check(rc == 0, f"{endian}: exit status {rc}: {err}")
        expect_banner("p4.log", "PASSED", 0, streams, packets)
        log = read("p4.log")
        check("endian=" + endian + " ptrsize=4" in log, f"{endian}: the bench has 4-byte pointers")
        check("not issued" not in log and "qsecstub::serve() job refused" not in log,
              f"{endian}: no packet refused")
        addrs = [int(a) for m in re.findall(r"issuing packet=.* addr=(\d+) size=\d+ oaddr=(\d+)", log) for a in m]
        addrs += [int(a, 16) for a in re.findall(r"setup flow=\S+ dir=\S+ addr=(0x[0-9a-f]+)", log)]
        check(len(addrs) == 2 * packets + streams and all(0 < a < 1 << 32 for a in addrs),
              f"{endian}: every address below 4 GiB ({len(addrs)} addresses)")


def case_stand_in_flipped_byte():
    """One expected byte flipped in the generated file: FAILED with exactly
    one error."""
    cfg, path, streams, packets = generate_sec()
    if not cfg:
        return
    qa.flip_first_expected_byte(path)
    rc, out, err = run(["--cfg", cfg, "--log", "run.log"], env=STUB)
    check(rc == 0, f"a FAILED run also exits 0 (got {rc})")
    expect_banner("run.log", "FAILED", 1, streams, packets)
    check(" data mismatch : " in read("run.log"), "the mismatch is logged")


def case_stand_in_absent():
    """Without the switch nothing serves the rings: a warning says so and the
    producer waits (the run is ended by a time limit, before any banner)."""
    cfg, path, streams, packets = generate_sec()
    if not cfg:
        return
    full_env = dict(os.environ)
    for name in ("QUORVEX_DUT_STUB", "QUORVEX_SEC_STUB"):
        full_env.pop(name, None)
    try:
        subprocess.run([QUORVEXSEC, "--cfg", cfg, "--log", "run.log"], capture_output=True,
                       timeout=UNSERVED_SECONDS, env=full_env)
        check(False, "the run ended although nothing served the rings")
    except subprocess.TimeoutExpired:
        pass
    log = read("run.log")
    check(re.search(r"nothing in this process serves the rings.*QUORVEX_SEC_STUB=1", log) is not None,
          "a warning says nothing serves the rings and names the switch")
    check("qsecstub::" not in log, "no stand-in without the switch")
    check(banner("run.log") is None, "no banner")


CASES = {name[5:]: fn for name, fn in globals().items() if name.startswith("case_")}


def main():
    global QUORVEXSEC
    if len(sys.argv) != 5 or sys.argv[4] not in CASES:
        print(__doc__ + "\ncases: " + " ".join(CASES), file=sys.stderr)
        return 2
    QUORVEXSEC = os.path.abspath(sys.argv[1])
    qa.QUORVEX = os.path.abspath(sys.argv[2])
    qa.EXAMPLES = os.path.abspath(sys.argv[3])
    here = os.getcwd()
    try:
        CASES[sys.argv[4]]()
    finally:
        work = os.getcwd()
        os.chdir(here)
        if not qa.failures and os.path.basename(work).startswith("quorvex_acceptance_"):
            shutil.rmtree(work, ignore_errors=True)
    for f in qa.failures:
        print("FAILED:", f)
    if qa.failures:
        print("work directory kept:", work)
    return 1 if qa.failures else 0


if __name__ == "__main__":
    sys.exit(main())
