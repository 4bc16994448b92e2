"""Whether the processor qualifies for the AVX-512 MD5 transform and for the
SHA-extension SHA-256 transform under Wine, and the 32-bit modules called as
32-bit Excel may call them, with the stack pointer 4, 8 or 12 bytes past a
16-byte boundary."""
import pytest

from conftest import AVX512_RULE, JAPANESE, SHA_RULE, WESTERN, brand, native_processor, result_of, winpath


def rule_follows_the_processor(target, tmp_path, field, choice, kernel_flags, rules):
    """Runs the host's processor report beside the module; records whether
    the processor qualifies for the transform `choice` (the report's `field`)
    in `rules`, and, run natively, checks that it does exactly when the kernel
    lists `kernel_flags`."""
    run = target.run([{"cpu": True}], tmp_path)
    run.assert_clean()
    [cpu] = run.of("cpu")
    name, flags = native_processor()
    native = brand(cpu["brand"]) == name
    qualifies = cpu[field] == choice
    rules[repr(target)] = (qualifies, "native" if native else f"emulated: {cpu['brand']}")
    if native:
        assert qualifies == (kernel_flags <= flags), cpu


def test_avx512_rule_follows_the_processor(kestrova_target, tmp_path):
    """The host applies the module's rule for choosing its MD5 transform
    (RunsAvx512VL over CPUID and XCR0, read by the module's own code) in the
    process the module runs in: what it reports is the rule's answer there,
    not the transform the module was seen to run. Run natively, the processor
    qualifies exactly when the kernel lists AVX-512F and AVX-512VL. An
    emulator names a processor of its own, and what it emulates has nothing
    here to be checked against, so that answer is only reported."""
    rule_follows_the_processor(kestrova_target, tmp_path, "md5_transform", "avx512", {"avx512f", "avx512vl"},
                               AVX512_RULE)


def test_sha_rule_follows_the_processor(sha256_target, tmp_path):
    """The same for KestrovaSHA256.xll's rule (RunsShaExtensions): run
    natively, the processor qualifies exactly when the kernel lists the SHA
    extensions with SSSE3 and SSE4.1."""
    rule_follows_the_processor(sha256_target, tmp_path, "sha256_transform", "sha-ni", {"sha_ni", "ssse3", "sse4_1"},
                               SHA_RULE)


def misaligned_calls(functions, argument_of):
    return [{"call": f, **argument_of(f), "stack_misalign": k, "tag": f"{f}/{k}"}
            for k in (0, 4, 8, 12) for f in functions]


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
    transform = cpu["md5_transform" if target32.flavour.hash == "md5" else "sha256_transform"]
    print(f"{target32}, {version}: the module's rule picks the {transform} transform ({cpu['brand']})")
