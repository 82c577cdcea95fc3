"""Small tables in the style of PeakTable: NumPy records, one named tuple per
row, columns by name or attribute, to_numpy() and to_pandas()."""

from __future__ import annotations

from typing import Any, Iterable, Iterator, Sequence, Tuple, Type, get_type_hints

import numpy as np


def records(row_type: Type[tuple], rows: Iterable[tuple]) -> np.ndarray:
    """A structured array with row_type's fields, typed by its annotations
    (str columns as wide as their longest value)."""
    rows = [tuple(r) for r in rows]
    fields = []
    for k, (name, kind) in enumerate(get_type_hints(row_type).items()):
        if kind is str:
            width = max([len(r[k]) for r in rows] + [1])
            fields.append((name, f"<U{width}"))
        elif kind is int:
            fields.append((name, "<i4"))
        elif kind is bool:
            fields.append((name, "?"))
        else:
            fields.append((name, "<f8"))
    return np.array(rows, dtype=fields)


class RecordTable(Sequence[Any]):
    """Rows of one named tuple type (``_row``), held as NumPy records.

    ``table[i]`` is a row, ``table[1:3]`` or ``table[mask]`` a smaller table,
    ``table["name"]`` a column as a read-only array; the columns are also
    attributes. ``to_numpy()`` gives a structured array, ``to_pandas()`` a
    DataFrame.
    """

    __slots__ = ("_records",)
    _row: Type[tuple] = tuple

    def __init__(self, table_records: np.ndarray):
        table_records.flags.writeable = False
        self._records = table_records

    @classmethod
    def _of(cls, rows: Iterable[tuple]):
        return cls(records(cls._row, rows))

    @classmethod
    def columns(cls) -> Tuple[str, ...]:
        """The column names, in order."""
        return tuple(cls._row._fields)

    def __reduce__(self):
        return (type(self), (self._records,))

    def __len__(self) -> int:
        return len(self._records)

    def __getitem__(self, index):
        if isinstance(index, str):
            return self._records[index]
        if isinstance(index, (int, np.integer)):
            return self._row._make(self._records[index].item())
        return type(self)(self._records[index])

    def __iter__(self) -> Iterator[Any]:
        return map(self._row._make, self._records.tolist())

    def __getattr__(self, name: str) -> np.ndarray:
        if name in self._row._fields:
            return self._records[name]
        raise AttributeError(f"{type(self).__name__} has no column or attribute {name!r}")

    def to_numpy(self) -> np.ndarray:
        """A structured array (a copy), one field per column."""
        return self._records.copy()

    def to_pandas(self):
        """The table as a pandas DataFrame, one row per row."""
        try:
            import pandas
        except ImportError as error:
            raise ImportError(f"{type(self).__name__}.to_pandas needs pandas "
                              "(Debian: python3-pandas)") from error
        return pandas.DataFrame({name: self._records[name] for name in self._row._fields})

    def __str__(self) -> str:
        names = self._row._fields
        cells = [[_cell(v) for v in row] for row in self._records.tolist()]
        widths = [max([len(n)] + [len(r[k]) for r in cells]) for k, n in enumerate(names)]
        lines = ["  ".join(n.rjust(w) for n, w in zip(names, widths))]
        lines += ["  ".join(c.rjust(w) for c, w in zip(row, widths)) for row in cells]
        return "\n".join(lines)

    def __repr__(self) -> str:
        n = len(self)
        return f"<{type(self).__name__}: {n} row{'' if n == 1 else 's'}>\n{self}"


def _cell(value: Any) -> str:
    if isinstance(value, float):
        return f"{value:.6g}"
    return str(value)

