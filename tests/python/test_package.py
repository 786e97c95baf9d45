"""The installed package: cmake --install into a temporary prefix, the README's Python and C++
examples run against it, every public header on its own, the .deb packages of cpack, and pip
install from a copy of the source tree into a virtual environment."""

import json
import os
import pathlib
import re
import shutil
import subprocess
import sys
import sysconfig
from fractions import Fraction

import pytest

PYTHON_DIR = f"lib/python{sys.version_info.major}.{sys.version_info.minor}/dist-packages"


def run(args, **kwargs):
    result = subprocess.run([str(a) for a in args], capture_output=True, text=True, check=False,
                            **kwargs)
    assert result.returncode == 0, f"{args}\n{result.stdout}\n{result.stderr}"
    return result


def readme_block(source_dir, language):
    """The first ```language block of the README's Install section."""
    readme = (source_dir / "README.md").read_text()
    section = readme[readme.index("## Install\n"):]
    section = section[:section.index("\n## ", 1)]
    return re.search(rf"```{language}\n(.*?)```", section, re.S)[1]


@pytest.fixture(scope="module")
def prefix(build_dir, tmp_path_factory):
    prefix = tmp_path_factory.mktemp("prefix")
    run(["cmake", "--install", build_dir, "--prefix", prefix])
    return prefix


def test_install_puts_every_part_in_place(prefix):
    expected = [
        "bin/velstrand", "bin/velstrand-cli",
        "share/applications/velstrand.desktop",
        "share/icons/hicolor/scalable/apps/velstrand.svg",
        "share/man/man1/velstrand-cli.1.gz", "share/man/man1/velstrand.1.gz",
        "include/velstrand/velstrand.h", "include/velstrand/Version.h",
        "include/velstrand/pinv/Enclosure.h", "include/velstrand/matrix/EigenMatrix.h",
        "include/velstrand/pinv/Computation.h", "include/velstrand/text/MatrixText.h",
        "lib/pkgconfig/velstrand.pc",
        "lib/libvelstrand_pinv.a", "lib/libvelstrand_text.a",
        "lib/cmake/Velstrand/VelstrandConfig.cmake",
        f"{PYTHON_DIR}/velstrand/__init__.py",
        f"{PYTHON_DIR}/velstrand/_core{sysconfig.get_config_var('EXT_SUFFIX')}",
    ]
    missing = [path for path in expected if not (prefix / path).is_file()]
    assert not missing
    # The kernels, and the midpoint-radius products on them, stay inside the library.
    assert not list((prefix / "include/velstrand").rglob("kernels"))
    # Only the public API: not the internals the libraries keep to themselves.
    for internal in ["matrix/MidRad.h", "matrix/ReferenceOps.h", "pinv/GrevilleSteps.h",
                     "pinv/PseudoInverse.h", "pinv/Bisection.h", "pinv/StepObserver.h",
                     "text/DecimalSign.h", "interval/Rounding.h"]:
        assert not (prefix / "include/velstrand" / internal).exists(), internal
    desktop = (prefix / "share/applications/velstrand.desktop").read_text()
    assert "Exec=velstrand\n" in desktop and "Icon=velstrand\n" in desktop
    out = run([prefix / "bin/velstrand-cli", "pinv"], input="[1; 2]\n").stdout
    assert out == "[0.25; 2]\n"


def test_readme_python_example_prints_an_enclosure(prefix, source_dir, tmp_path):
    env = dict(os.environ, PYTHONPATH=str(prefix / PYTHON_DIR))
    out = run([sys.executable, "-c", readme_block(source_dir, "python")], env=env,
              cwd=tmp_path).stdout
    lines = out.splitlines()
    # lo and hi, two rows of three each, then the widths and the solution.
    assert lines[0].startswith("[[-1.") and lines[2].startswith("[[-1.")
    assert "largest width" in lines[4] and "accuracy (0.0, " in lines[4]


def _configure_and_build(source, build, prefix):
    run(["cmake", "-S", source, "-B", build, "-G", "Ninja", f"-DCMAKE_PREFIX_PATH={prefix}",
         "-DCMAKE_EXPORT_COMPILE_COMMANDS=ON"])
    run(["cmake", "--build", build, "-j2"])


def test_readme_cpp_example_builds_against_the_installed_package(prefix, source_dir, tmp_path):
    source = tmp_path / "example"
    source.mkdir()
    (source / "CMakeLists.txt").write_text(readme_block(source_dir, "cmake"))
    (source / "example.cpp").write_text(readme_block(source_dir, "cpp"))
    _configure_and_build(source, tmp_path / "build", prefix)
    rows = run([tmp_path / "build/example"]).stdout.splitlines()
    # The pseudo-inverse of [1 2; 3 4; 5 6] is [-16 -4 8; 13 4 -5] / 12.
    exact = [[Fraction(v, 12) for v in row] for row in [[-16, -4, 8], [13, 4, -5]]]
    assert len(rows) == 2
    for row, exact_row in zip(rows, exact):
        bounds = re.findall(r"\[(\S+); (\S+)\]", row)
        assert len(bounds) == 3
        for (lo, hi), value in zip(bounds, exact_row):
            assert Fraction(lo) < value < Fraction(hi)
    # A program's own code needs no floating-point options of the core's.
    commands = json.loads((tmp_path / "build/compile_commands.json").read_text())
    assert "-frounding-math" not in commands[0]["command"]
    assert "-ffp-contract=off" not in commands[0]["command"]


def test_every_public_header_compiles_on_its_own_without_qt(prefix, source_dir, tmp_path):
    include = prefix / "include/velstrand"
    headers = sorted(str(h.relative_to(include)) for h in include.rglob("*.h"))
    assert len(headers) >= 15
    for header in headers:
        text = (include / header).read_text()
        assert not re.search(r"#include\s*[<\"]Q", text), header
        # Headers reach each other by the namespaced root only, so that a program's own
        # "matrix/Matrix.h" cannot stand in for one of them.
        assert not re.search(r'#include\s*"', text), header
    _configure_and_build(source_dir / "tests/package", tmp_path / "build", prefix)
    commands = json.loads((tmp_path / "build/compile_commands.json").read_text())
    # One translation unit per header, and the program with the umbrella header.
    assert len(commands) == len(headers) + 1
    out = run([tmp_path / "build/user_program"]).stdout
    assert out == f"Velstrand {run([prefix / 'bin/velstrand-cli', '--version']).stdout.split()[1]}: 2 x 3\n"


def test_pkg_config_builds_a_program(prefix, source_dir, tmp_path):
    env = dict(os.environ, PKG_CONFIG_PATH=str(prefix / "lib/pkgconfig"))
    flags = run(["pkg-config", "--cflags", "--libs", "velstrand"], env=env).stdout.split()
    run(["c++", "-o", tmp_path / "user_program", source_dir / "tests/package/UserProgram.cpp",
         f"-I{source_dir / 'tests/package/user'}", *flags])
    assert run([tmp_path / "user_program"]).stdout.endswith(": 2 x 3\n")


def test_cpack_makes_debian_packages(build_dir, tmp_path):
    run(["cpack", "-G", "DEB", "--config", build_dir / "CPackConfig.cmake", "-B", tmp_path])
    debs = {path.name.split("_")[0]: path for path in tmp_path.glob("*.deb")}
    assert sorted(debs) == ["libvelstrand-dev", "python3-velstrand", "velstrand"]
    expected = {
        "velstrand": ["./usr/bin/velstrand", "./usr/bin/velstrand-cli",
                      "./usr/share/applications/velstrand.desktop",
                      "./usr/share/icons/hicolor/scalable/apps/velstrand.svg",
                      "./usr/share/man/man1/velstrand-cli.1.gz",
                      "./usr/share/man/man1/velstrand.1.gz"],
        "python3-velstrand": [f"./usr/{PYTHON_DIR}/velstrand/__init__.py",
                              f"./usr/{PYTHON_DIR}/velstrand/_core"
                              f"{sysconfig.get_config_var('EXT_SUFFIX')}"],
        "libvelstrand-dev": ["./usr/include/velstrand/pinv/Enclosure.h",
                             "./usr/include/velstrand/velstrand.h",
                             "./usr/lib/pkgconfig/velstrand.pc",
                             "./usr/lib/libvelstrand_pinv.a",
                             "./usr/lib/libvelstrand_interval.a",
                             "./usr/lib/cmake/Velstrand/VelstrandConfig.cmake",
                             "./usr/lib/cmake/Velstrand/VelstrandTargets.cmake"],
    }
    for name, files in expected.items():
        listing = [line.split()[-1] for line in run(["dpkg-deb", "-c", debs[name]]).stdout
                   .splitlines()]
        assert not [f for f in files if f not in listing], name
        depends = run(["dpkg-deb", "-f", debs[name], "Depends"]).stdout
        packages = [re.match(r"\s*([a-z0-9.+-]+)", alt)[1]
                    for dep in depends.split(",") for alt in dep.split("|")]
        assert packages, name
        # Every dependency is a Debian package, installed here since the build needed it.
        run(["dpkg-query", "-W", *packages])
    assert "libqt6widgets6" in run(["dpkg-deb", "-f", debs["velstrand"], "Depends"]).stdout
    assert "python3-numpy" in run(["dpkg-deb", "-f", debs["python3-velstrand"],
                                   "Depends"]).stdout
    # Each package has a synopsis of its own.
    synopses = [run(["dpkg-deb", "-f", deb, "Description"]).stdout.splitlines()[0]
                for deb in debs.values()]
    assert len(set(synopses)) == len(synopses), synopses
    # The module is byte-compiled on installation and cleaned up before removal.
    control = tmp_path / "control"
    run(["dpkg-deb", "-e", debs["python3-velstrand"], control])
    assert "py3compile -p python3-velstrand" in (control / "postinst").read_text()
    assert "py3clean -p python3-velstrand" in (control / "prerm").read_text()


def test_pip_installs_the_package_as_the_readme_shows(build_dir, source_dir, tmp_path):
    commands = next(block for block in re.findall(r"```sh\n(.*?)```", (source_dir / "README.md")
                                                   .read_text(), re.S) if "pip install" in block)
    venv_line, pip_line = [line.split("#")[0].split() for line in commands.splitlines()]
    venv = tmp_path / "env"
    assert venv_line[:3] == ["python3", "-m", "venv"]
    run(["/usr/bin/python3", *venv_line[1:-1], venv])
    assert pip_line[0].endswith("/bin/pip") and pip_line[-1] == "."
    # A copy of the source tree, so that the build leaves nothing in the real one; the
    # module is built in the release tree, which has compiled it already.
    source = tmp_path / "source"
    shutil.copytree(source_dir, source, symlinks=True,
                    ignore=shutil.ignore_patterns("build*", ".git", "__pycache__", "*.egg-info"))
    env = {key: value for key, value in os.environ.items() if key != "PYTHONPATH"}
    env.update(VELSTRAND_CMAKE_BUILD_DIR=str(build_dir), PIP_NO_INDEX="1")
    run([venv / "bin/pip", *pip_line[1:]], cwd=source, env=env)
    check = ("import velstrand; from fractions import Fraction; "
             "print(velstrand.__file__); "
             "print(velstrand.pinv([[2**53 + 1]]).contains([[Fraction(1, 2**53 + 1)]]))")
    out = run([venv / "bin/python", "-c", check], cwd=tmp_path, env=env).stdout.split()
    assert out[0].startswith(str(venv)) and out[1] == "True"
    run([venv / "bin/pip", "uninstall", "-y", "velstrand"], cwd=tmp_path, env=env)
    assert not list(venv.glob("lib/python*/site-packages/velstrand*"))
