#!/usr/bin/env python3
"""Runs one system-test scenario: run.py SCENARIO.py IMAGE_DIR"""
import importlib.util
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402


def main():
    path, image_dir = sys.argv[1], sys.argv[2]
    name = os.path.splitext(os.path.basename(path))[0]
    spec = importlib.util.spec_from_file_location(name, path)
    scenario = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(scenario)
    return harness.run(scenario, image_dir)


if __name__ == "__main__":
    sys.exit(main())
