# Types of the eigreport package (PEP 561: py.typed beside it).
from typing import Any, Literal, Optional, Tuple, Union, overload

import numpy as np
import numpy.typing as npt

__all__ = ["eig", "eigvals"]
__version__: str

LinAlgError = np.linalg.LinAlgError

_Values = npt.NDArray[np.complex128]
_Vectors = npt.NDArray[np.complex128]
_Status = npt.NDArray[np.int32]

@overload
def eig(a: npt.ArrayLike, *, left: Literal[False] = ..., right: Literal[True] = ...,
        check: Literal[True] = ..., threads: int = ...,
        balance: Optional[str] = ...) -> Tuple[_Values, _Vectors]: ...
@overload
def eig(a: npt.ArrayLike, *, left: Literal[False] = ..., right: Literal[True] = ...,
        check: Literal[False], threads: int = ...,
        balance: Optional[str] = ...) -> Tuple[_Values, _Vectors, _Status]: ...
@overload
def eig(a: npt.ArrayLike, *, left: Literal[True], right: Literal[True] = ...,
        check: Literal[True] = ..., threads: int = ...,
        balance: Optional[str] = ...) -> Tuple[_Values, _Vectors, _Vectors]: ...
@overload
def eig(a: npt.ArrayLike, *, left: bool = ..., right: bool = ...,
        check: bool = ..., threads: int = ..., balance: Optional[str] = ...
        ) -> Union[_Values, Tuple[npt.NDArray[Any], ...]]: ...

@overload
def eigvals(a: npt.ArrayLike, *, check: Literal[True] = ..., threads: int = ...,
            balance: Optional[str] = ...) -> _Values: ...
@overload
def eigvals(a: npt.ArrayLike, *, check: Literal[False], threads: int = ...,
            balance: Optional[str] = ...) -> Tuple[_Values, _Status]: ...
@overload
def eigvals(a: npt.ArrayLike, *, check: bool, threads: int = ...,
            balance: Optional[str] = ...) -> Union[_Values, Tuple[_Values, _Status]]: ...
