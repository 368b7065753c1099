"""python -m vorbix COMMAND: `score` (the command-line tool's score) and `report` (the model
report, see vorbix.report)."""

import sys


def main(argv):
    usage = "usage: python -m vorbix {score,report} ..."
    if not argv or argv[0] in ("-h", "--help"):
        print(usage)
        return 0 if argv else 2
    command, rest = argv[0], argv[1:]
    if command == "report":
        from vorbix import report

        return report.main(rest)
    if command == "score":
        from vorbix import _vorbix

        return _vorbix.run_score_command(rest)
    print(f"{usage}\nunknown command {command!r}", file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
