"""Opening, describing and closing each module, on a version 16 host in a
Japanese locale and on a version 11 host in a Western one."""
import pytest

from conftest import JAPANESE, WESTERN, arg_value, result_of

# Add-in Manager actions: (value, form) -> whether it coerces to the integer 1.
MANAGER_ACTIONS = [
    (1, "int", True), (2, "int", False), (0, "int", False), (1, "num", True),
    (1, "str", True), (2, "str", False), (1, "bool", True), (0, "missing", False),
]


def expected_registrations(flavour, module, suffix, type_text):
    """Every registration's arguments: the ten fixed ones and the argument's
    help, then the empty help where the module passes one."""
    empty_help = [""] if flavour.empty_help_after_last else []
    return [[module, stem + suffix, type_text, name, arg_text, 1, "DIGEST", None, None, help_text, arg_help,
             *empty_help]
            for name, stem, (arg_text, help_text, arg_help) in zip(flavour.functions, flavour.procedure_stems,
                                                                   flavour.texts)]


def register_count(flavour):
    return 12 if flavour.empty_help_after_last else 11


def manager_script(gens):
    return [{"manager": v, "as": form, "gen": gen, "tag": f"{gen}/{form}/{v}"}
            for gen in gens for v, form, _ in MANAGER_ACTIONS]


def check_manager(run, gens, title_of):
    answers = {e["tag"]: (e["gen"], e["xltype"], result_of(e)) for e in run.of("manager")}
    expected = {}
    for gen in gens:
        for v, form, is_one in MANAGER_ACTIONS:
            # Marked xlbitDLLFree (0x4000) on a string (2) or an error (16).
            expected[f"{gen}/{form}/{v}"] = ((gen, 0x4002, title_of(gen)) if is_one
                                             else (gen, 0x4010, ("error", 15)))
    assert answers == expected
    # Each answer went through the host's xlCoerce, in the generation asked.
    coerce_gens = [c["gen"] for c in run.of("callback") if c["name"] == "xlCoerce"]
    assert coerce_gens == [gen for gen in gens for _ in MANAGER_ACTIONS]


def test_version16_japanese_open_describe_close(target, tmp_path):
    flavour = target.flavour
    title, names = flavour.title, flavour.functions
    run = target.run(manager_script([12, 4]) + [{"encode_acp": title}], tmp_path, version="16.0", locale=JAPANESE)
    run.assert_clean()
    assert run.of("host")[0]["acp"] == 932
    assert run.of("auto_open") == [{"event": "auto_open", "ret": 1}]

    # The version is asked first, through the XLOPER callback, and its
    # answer given back; then everything goes through MdCallBack12.
    callbacks = [(c["gen"], c["name"]) for c in run.of("callback")]
    assert callbacks[:2] == [(4, "xlfGetWorkspace"), (4, "xlFree")]
    assert (12, "xlfRegister") in callbacks and (4, "xlfRegister") not in callbacks

    module = run.of("load")[0]["module"]
    registrations = run.of("register")
    assert [(r["gen"], r["count"], r["module_ok"], r["resolved"]) for r in registrations] == \
        [(12, register_count(flavour), True, True)] * 4
    assert [[arg_value(a) for a in r["args"]] for r in registrations] == \
        expected_registrations(flavour, module, "12", "UC%$")
    assert [r["args"][5] for r in registrations] == [{"int": 1}] * 4

    acp_title = bytes.fromhex(run.of("acp")[0]["bytes"])
    assert acp_title == title.encode("cp932")  # every character of the title is in cp932
    check_manager(run, [12, 4], lambda gen: title)
    narrow = [e for e in run.of("manager") if e["gen"] == 4 and e["xltype"] == 0x4002]
    assert {bytes.fromhex(e["result"]["bytes"]) for e in narrow} == {acp_title}

    assert [(e["gen"], e["count"], e["name"]) for e in run.of("set_name")] == [(12, 1, n) for n in names]
    assert run.of("auto_close") == [{"event": "auto_close", "ret": 1}]
    assert run.summary["removed"] == names and run.summary["registered"] == []
    assert run.summary["registrations"] == 4


def test_version11_western_registers_narrow_procedures(target, tmp_path):
    flavour = target.flavour
    title, names = flavour.title, flavour.functions
    texts = [t for f in flavour.texts for t in f] + [title]
    run = target.run(manager_script([4]) + [{"encode_acp": t} for t in texts], tmp_path,
                     version="11.0", locale=WESTERN)
    run.assert_clean()
    assert run.of("host")[0]["acp"] == 1252
    # Every callback of a version 11 host goes through XLCall32.dll.
    assert {c["gen"] for c in run.of("callback")} == {4}

    module = run.of("load")[0]["module"]
    registrations = run.of("register")
    assert [(r["gen"], r["count"], r["resolved"]) for r in registrations] == [(4, register_count(flavour), True)] * 4
    # The texts arrive as the system's ANSI bytes, byte-counted: what Windows
    # makes of them in code page 1252 (the Japanese letters are lost).
    acp = {e["text"]: bytes.fromhex(e["bytes"]) for e in run.of("acp")}
    expected = expected_registrations(flavour, module.encode("cp1252").decode("cp1252"), "4", "RC")
    for got, want in zip(registrations, expected):
        assert [arg_value(a) for a in got["args"]][:4] == want[:4]
        assert got["args"][5] == {"int": 1}
        assert got["args"][6]["bytes"] == b"DIGEST".hex()
        assert got["args"][7:9] == [None, None]
        for position in (4, 9, 10):
            assert bytes.fromhex(got["args"][position]["bytes"]) == acp[want[position]], position
        if flavour.empty_help_after_last:
            assert got["args"][11] == {"str": "", "bytes": ""}
    assert acp["文字列"] == b"???"  # no Japanese in 1252: Wine gives its default character

    check_manager(run, [4], lambda gen: acp[title].decode("cp1252"))
    assert acp[title] == b"????(" + flavour.xll.encode() + b")"
    assert [(e["gen"], e["name"]) for e in run.of("set_name")] == [(4, n) for n in names]
    assert run.summary["removed"] == names


def test_without_xlcall32_opens_without_registering(target, tmp_path):
    """A host process that has no XLCall32.dll: the add-in still loads, opens
    and closes, and registers nothing."""
    alone = tmp_path / "alone"
    alone.mkdir()
    host = alone / "xllhost.exe"
    host.write_bytes(target.host.read_bytes())
    run = target.run([{"call": n, "text": "abc"} for n in target.flavour.functions] + [{"manager": 1}], tmp_path,
                     host=host, cwd=alone)
    assert not run.of("crash"), run.describe()
    assert run.of("load")[0]["ok"] is True
    assert run.of("auto_open") == [{"event": "auto_open", "ret": 1}]
    assert run.of("register") == []
    assert [c.get("registered") for c in run.of("call")] == [False] * 4
    assert run.of("auto_close") == [{"event": "auto_close", "ret": 1}]
    assert run.summary["registrations"] == 0 and run.summary["xlcall_loaded"] is False
    run.assert_clean()
