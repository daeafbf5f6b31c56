# Types of the compiled module (python/_eigreport.cpp), for eigreport's own
# modules.
from typing import Optional, Tuple

import numpy as np
import numpy.typing as npt

__version__: str
balance_choices: Tuple[str, ...]

def solve(a: npt.NDArray[np.float64], want_vectors: bool, threads: int,
          checks_signals: bool, balance: Optional[str], left: bool
          ) -> Tuple[npt.NDArray[np.complex128], Optional[npt.NDArray[np.complex128]],
                     npt.NDArray[np.int32], Optional[Tuple[int, int, int]],
                     Optional[npt.NDArray[np.complex128]]]: ...
