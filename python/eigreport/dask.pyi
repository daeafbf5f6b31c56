# Types of eigreport.dask: dask arrays in and out (dask's own types, where
# it has them, are not required).
from typing import Any, Optional, Tuple

__all__ = ["eig", "eigvals"]

def eig(x: Any, *, left: bool = ..., right: bool = ..., check: bool = ...,
        threads: int = ..., balance: Optional[str] = ...) -> Any: ...
def eigvals(x: Any, *, check: bool = ..., threads: int = ...,
            balance: Optional[str] = ...) -> Any: ...
