! A Fortran program that calls DGEEV as any program linked to LAPACK does,
! linked with -leigreport-lapack -llapack: the workspace query, then the
! eigenvalues and right eigenvectors of a seeded 8 x 8 matrix, each
! checked by its residual and its normalisation. Prints
! "N passed, N failed" and stops with status 1 on a failure.
program dgeev_fortran_test
  implicit none
  integer, parameter :: n = 8, lda = 9
  double precision :: a(lda, n), a0(n, n), wr(n), wi(n), vl(1, 1), vr(lda, n)
  double precision :: query(1), ulp, anorm
  double precision, allocatable :: work(:)
  complex(kind(1d0)) :: v(n), lambda, r(n)
  integer :: info, lwork, i, j, k, passed, failed
  integer(8) :: seed

  passed = 0
  failed = 0
  seed = 2718281828_8
  do j = 1, n
    do i = 1, n
      seed = mod(seed * 48271_8, 2147483647_8)
      a0(i, j) = dble(seed) / 2147483647d0 - 0.5d0
    end do
  end do
  a(1:n, 1:n) = a0
  call dgeev('N', 'V', n, a, lda, wr, wi, vl, 1, vr, lda, query, -1, info)
  call check(info == 0 .and. query(1) >= 4 * n, 'workspace query')
  lwork = int(query(1))
  allocate(work(lwork))
  call dgeev('N', 'V', n, a, lda, wr, wi, vl, 1, vr, lda, work, lwork, info)
  call check(info == 0, 'INFO 0')
  ulp = epsilon(1d0) / 2
  anorm = sqrt(sum(a0 ** 2))
  k = 1
  do while (k <= n)
    lambda = cmplx(wr(k), wi(k), kind(1d0))
    if (wi(k) > 0) then
      v = cmplx(vr(1:n, k), vr(1:n, k + 1), kind(1d0))
    else
      v = cmplx(vr(1:n, k), 0d0, kind(1d0))
    end if
    r = matmul(a0, v) - lambda * v
    call check(sqrt(sum(abs(r) ** 2)) < 20 * n * ulp * anorm, 'residual')
    call check(abs(sqrt(sum(abs(v) ** 2)) - 1) < 1d-14, 'unit length')
    call check(aimag(v(maxloc(abs(v), 1))) == 0, 'largest component real')
    if (wi(k) > 0) then
      k = k + 2
    else
      k = k + 1
    end if
  end do
  print '(i0, a, i0, a)', passed, ' passed, ', failed, ' failed'
  if (failed > 0) stop 1

contains

  subroutine check(ok, what)
    logical, intent(in) :: ok
    character(*), intent(in) :: what
    if (ok) then
      passed = passed + 1
    else
      failed = failed + 1
      print '(a, a)', 'FAILED: ', what
    end if
  end subroutine check

end program dgeev_fortran_test
