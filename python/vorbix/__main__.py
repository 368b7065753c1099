"""python -m vorbix score MODEL.enn [ROWS]: the command-line tool's score command;
python -m vorbix report MODEL.enn -o OUTPUT: the model report (vorbix.report)."""

import sys

from vorbix import _vorbix

USAGE = (
    "usage: python -m vorbix score MODEL.enn [ROWS]  (python -m vorbix score --help)\n"
    "       python -m vorbix report MODEL.enn -o report.html|DIR  (python -m vorbix report --help)\n"
)


def main(argv=None):
    args = sys.argv[1:] if argv is None else list(argv)
    if not args or args[0] in ("-h", "--help", "help"):
        sys.stdout.write(USAGE)
        return 0 if args else 2
    if args[0] == "report":
        from vorbix import report

        return report.main(args[1:])
    if args[0] != "score":
        sys.stderr.write(f"vorbix: unknown command '{args[0]}' (this package runs score and report)\n")
        sys.stderr.write(USAGE)
        return 2
    sys.stdout.flush()
    sys.stderr.flush()
    return _vorbix.run_score_command(args[1:])


if __name__ == "__main__":
    sys.exit(main())
