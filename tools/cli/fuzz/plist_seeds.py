"""Seeds for the property list fuzzer: a bundle's Info.plist in both forms,
with nesting, entities, text outside ASCII and a dictionary past 15 keys."""
import pathlib
import plistlib
import sys

out = pathlib.Path(sys.argv[1])
out.mkdir(parents=True, exist_ok=True)
lists = {
    "small": {"CFBundleExecutable": "Game"},
    "nested": {"Inner": {"CFBundleExecutable": "no"}, "List": ["CFBundleExecutable", 1, True],
               "CFBundleExecutable": "My Game & \u00e9\U0001F600"},
    "wide": {f"Key{i:02}": i for i in range(20)} | {"CFBundleExecutable": "Game"},
}
for name, value in lists.items():
    (out / f"{name}.xml").write_bytes(plistlib.dumps(value, fmt=plistlib.FMT_XML, sort_keys=False))
    (out / f"{name}.bplist").write_bytes(plistlib.dumps(value, fmt=plistlib.FMT_BINARY, sort_keys=False))
