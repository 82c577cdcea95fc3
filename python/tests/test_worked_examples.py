"""The worked examples (tests/data/worked_examples.txt), bit for bit: first the shared
library as a host loads it, then the same calls made through the extension's exact
calls (kernel_width, library_resolution), whose arrays are the library's own."""

import math

import pytest
from conftest import bits, data_file, read_worked_examples

import morvelt

CASES = read_worked_examples(data_file("worked_examples.txt"))


def cases(function):
    return [pytest.param(case, id=name) for name, case in CASES.items()
            if case["function"] == function]


@pytest.mark.parametrize("case", cases("dll"))
def test_fixed_width_as_a_host_calls_it(host, case):
    returned, filtered, threshold, positions = host.dll(case["spectrum"], case["sigma"][0],
                                                        case["fwhm"][0])
    assert returned == case["returned"][0]
    assert bits(filtered) == bits(case["filtered"])
    assert bits(threshold) == bits(case["threshold"])
    assert bits(positions) == bits(case["peaks"])


@pytest.mark.parametrize("case", cases("fwhm"))
def test_calibrated_width_as_a_host_calls_it(host, case):
    room = len(case["filtered"])
    found, filtered, threshold, positions, heights = host.fwhm(
        case["spectrum"], case["sigma"][0], case["reserved"][0], case["coefficients"],
        case["block_span"][0], room)
    assert found == case["found"][0]
    assert bits(filtered) == bits(case["filtered"])
    assert bits(threshold) == bits(case["threshold"])
    assert bits(positions) == bits(case["positions"])
    assert heights == case["heights"]


def refused_by_the_layer(case):
    """The argument the layer refuses in this case, or None."""
    if not case["sigma"][0] > 0:
        return "sigma"
    if any(not (math.isfinite(c) and c >= 0) for c in case["spectrum"]):
        return "counts"
    return None


def exact_call(case):
    if case["function"] == "dll":
        return dict(kernel_width=case["fwhm"][0], sigma=case["sigma"][0])
    return dict(library_resolution=case["coefficients"], block_span=case["block_span"][0],
                sigma=case["sigma"][0])


@pytest.mark.parametrize("case", cases("dll") + cases("fwhm"))
def test_exact_calls_through_the_extension(case):
    refused = refused_by_the_layer(case)
    if refused:
        with pytest.raises(morvelt.ArgumentError) as error:
            morvelt.find_peaks(case["spectrum"], **exact_call(case))
        assert error.value.argument == refused
        return
    result = morvelt.find_peaks(case["spectrum"], **exact_call(case))
    n = len(case["spectrum"])
    # morvelt_fwhm may write past the spectrum; the layer keeps its channels.
    assert bits(result.filtered) == bits(case["filtered"][:n])
    assert bits(result.threshold) == bits(case["threshold"][:n])
    expected = case["peaks"] if case["function"] == "dll" else case["positions"]
    assert bits(result.peaks.position) == bits(expected)
    assert all(flag == "" for flag in result.peaks.flag)
