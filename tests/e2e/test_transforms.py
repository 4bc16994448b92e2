"""The transforms under Wine: which block transforms each module's gate lets
run and which one its choosing code picks, in the process the module runs in,
and the 32-bit modules called as 32-bit Excel may call them, with the stack
pointer 4, 8 or 12 bytes past a 16-byte boundary."""
import pytest

from conftest import JAPANESE, TRANSFORMS, WESTERN, brand, native_processor, result_of, winpath

# Per digest: its transforms, the one that runs everywhere first, and the
# flags the kernel lists where the other one runs.
GATES = {
    "md5": (("scalar", "avx512"), {"avx512f", "avx512vl"}),
    "sha256": (("portable", "sha-ni"), {"sha_ni", "ssse3", "sse4_1"}),
}


def test_gate_follows_the_processor(target, tmp_path):
    """The host reads, with the module's own code, in the process the module
    runs in, which of the module's transforms the processor and the system
    let run, and runs the module's choosing code there once. Run natively,
    the second transform is let run exactly when the kernel lists what it
    needs; the choice is always one the gate allows; the host measures
    exactly the transforms the gate allows, and they agree. An emulator names
    a processor of its own, and what it emulates has nothing here to be
    checked against, so there the gate is only reported."""
    digest = target.flavour.hash
    (everywhere, extension), needs = GATES[digest]
    run = target.run([{"cpu": True}, {"transform_throughput": digest}], tmp_path)
    run.assert_clean()
    [cpu] = run.of("cpu")
    allowed = cpu[f"{digest}_gate_allows"]
    choice = cpu[f"{digest}_choice_timed_by_host"]
    assert everywhere in allowed and set(allowed) <= {everywhere, extension}, cpu
    assert choice in allowed, cpu
    [speeds] = run.of("transform_throughput")
    assert speeds["hash"] == digest, speeds
    assert {name for name, speed in speeds["mib_per_s"].items() if speed} == set(allowed), speeds
    pattern = bytes((i * 131 + 7) % 251 for i in range(1 << 20))  # tests/common/pattern.h, 1 MiB of it
    assert speeds["digest"] == target.flavour.digest(pattern), speeds
    name, flags = native_processor()
    native = brand(cpu["brand"]) == name
    TRANSFORMS[repr(target)] = (digest, allowed, choice, cpu[f"{digest}_choice_microseconds"],
                                "native" if native else f"emulated: {cpu['brand']}")
    if native:
        assert (extension in allowed) == (needs <= flags), cpu


def misaligned_calls(functions, argument_of):
    """The misaligned calls first: a module's first digest times every
    transform the gate allows, the vector one included wherever it runs, so
    that transform meets a misaligned stack whichever one the module keeps."""
    return [{"call": f, **argument_of(f), "stack_misalign": k, "tag": f"{f}/{k}"}
            for k in (4, 8, 12, 0) for f in functions]


@pytest.mark.parametrize("version,locale,text,encoding", [
    ("16.0", JAPANESE, "日本語のテキストとASCII text、" * 12, "cp932"),
    ("11.0", WESTERN, "café crème, déjà vu " * 12, "cp1252"),
], ids=["version16", "version11"])
def test_32bit_procedures_with_a_misaligned_stack(target32, tmp_path, version, locale, text, encoding):
    """Each of a module's eight procedures (those of one generation per host
    version) on inputs of several blocks, called with ESP at 0, 4, 8 and 12
    bytes past a 16-byte boundary: the digests are right every time. A
    64-bit caller always keeps the stack 16-byte aligned, so this is the 32-bit
    module's alone."""
    flavour = target32.flavour
    data = bytes(range(256)) * 20 + b"tail"
    path = tmp_path / "blocks.bin"
    path.write_bytes(data)
    script = [{"cpu": True}]
    script += misaligned_calls(flavour.text_functions, lambda f: {"text": text})
    script += misaligned_calls([flavour.file_function], lambda f: {"text": winpath(path)})
    run = target32.run(script, tmp_path, version=version, locale=locale)
    run.assert_clean()

    expected_digest = flavour.encodings(text, text.encode(encoding))
    expected_digest[flavour.file_function] = flavour.digest(data)
    calls = run.of("call")
    got = {e["tag"]: (e["esp_mod16"], result_of(e)) for e in calls}
    expected = {f"{f}/{k}": (k, digest) for f, digest in expected_digest.items() for k in (0, 4, 8, 12)}
    assert got == expected
    suffix = "12" if version == "16.0" else "4"
    assert {e["proc"] for e in calls} == {stem + suffix for stem in flavour.procedure_stems}
    [cpu] = run.of("cpu")
    digest = flavour.hash
    print(f"{target32}, {version}: the {digest} gate lets {' and '.join(cpu[f'{digest}_gate_allows'])} run "
          f"({cpu['brand']})")
