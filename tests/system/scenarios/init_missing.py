"""A missing init program is named by the runtime, whose task ends with 127."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import init_refused  # noqa: E402

IMAGE = init_refused.IMAGES[1][0]


def run(board):
    init_refused.check(board, init_refused.IMAGES[1][1])
