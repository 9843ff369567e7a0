! Expected output of DFSTAD and ANALYSIS for fits whose statistics are known
! in closed form, written with the Fortran formats of the statistics block
! and the significance report. Run make_golden.sh to regenerate the files.
module blocks
  implicit none
contains
  subroutine rule(u)
    integer, intent(in) :: u
    write (u, '(3X,65(''-''))')
  end subroutine

  ! The text block of a fit with the covariance matrix c (covariances on and
  ! below the diagonal, correlations above it), in the order of print level 1
  ! (t_early = .true.) or of the console at print level 2.
  subroutine text_block(u, n, m, s2, t, fjn, tau, ialpha, x, sd, c, rank, t_early)
    integer, intent(in) :: u, n, m, ialpha, rank
    double precision, intent(in) :: s2, t, fjn, tau, x(n), sd(n), c(n, n)
    logical, intent(in) :: t_early
    integer :: i, j
    do i = 1, 4
      write (u, '(A)') ''
    end do
    call rule(u)
    write (u, '(5X,A)') 'STATISTICAL ANALYSIS'
    call rule(u)
    write (u, '(A)') ''
    write (u, '(3X,A,I4)') '* Number of parameters:                       ', n
    write (u, '(3X,A,I4)') '* Number of observations:                     ', m
    write (u, '(3X,A,G12.3)') '* Estimated error variance:                   ', s2
    if (t_early) write (u, '(3X,A,G12.3)') '* Confidence level for individual parameters: ', t
    write (u, '(3X,A,G12.3)') '* Norm of Jacobian matrix:                    ', fjn
    write (u, '(3X,A,G12.3)') '* Tolerance for rank determination:           ', tau
    if (.not. t_early) write (u, '(3X,A,G12.3)') '* Confidence level for individual parameters: ', t
    write (u, '(3X,A)') '* Parameter identification:'
    write (u, '(A)') ''
    write (u, '(3X,A,3X,A,12X,A,I2,1X,A)') 'Estimated Params', 'StdDev', 'Confidence Intervals (', ialpha, '%)'
    call rule(u)
    do j = 1, n
      write (u, '(3X,2G15.7,5X,2G15.7)') x(j), sd(j), x(j) - t*sd(j), x(j) + t*sd(j)
    end do
    write (u, '(A)') ''
    write (u, '(A)') ''
    write (u, '(3X,A,A)') '* Covariance matrix (elements above diagonal ', 'show correlations):'
    write (u, '(A)') ''
    do j = 1, n
      write (u, '(A)') ''
      write (u, '(4X,6G12.4)') (c(j, i), i = 1, n)
    end do
    write (u, '(A)') ''
    write (u, '(A)') ''
    write (u, '(3X,A,I3)') '* Rank of covariance matrix: ', rank
  end subroutine

  subroutine records(u, n, m, s2, t, ialpha, x, sd, c, rank)
    integer, intent(in) :: u, n, m, ialpha, rank
    double precision, intent(in) :: s2, t, x(n), sd(n), c(n, n)
    integer :: i, j
    write (u, '(1X,I7)') 0, n, m
    write (u, '(1X,G19.4)') s2, t
    write (u, '(1X,I7)') ialpha
    do j = 1, n
      write (u, '(1X,G16.7,3G17.7)') x(j), sd(j), x(j) - t*sd(j), x(j) + t*sd(j)
    end do
    do i = 1, n
      do j = 1, n
        write (u, '(1X,G19.4)') c(i, j)
      end do
    end do
    write (u, '(1X,I7)') rank
  end subroutine
end module

program stats_golden
  use blocks
  implicit none
  double precision :: x(7), sd(7), c(7, 7), s2, t, var_a, var_b, cov_ab, sxx, sumx2
  double precision :: lam(2), xa(3), rsdini, rsdfin
  integer :: i, j, prio(3)

  ! Straight line y = a + b x through x = 1..6: the Jacobian has the columns
  ! 1 and x; residual sum of squares 3.2, so the error variance is 0.8.
  s2 = 3.2d0/4
  sxx = 17.5d0
  sumx2 = 91d0
  var_a = s2*sumx2/(6*sxx)
  var_b = s2/sxx
  cov_ab = -s2*3.5d0/sxx
  x(1:2) = (/1.25d0, -0.75d0/)
  sd(1:2) = (/sqrt(var_a), sqrt(var_b)/)
  c(1, 1) = var_a
  c(2, 2) = var_b
  c(2, 1) = cov_ab
  c(1, 2) = cov_ab/sqrt(var_a*var_b)
  t = dble(2.776)
  open (10, file='dfstad_line_text.txt', status='replace')
  call text_block(10, 2, 6, s2, t, 21d0, 21d-12, 5, x(1:2), sd(1:2), c(1:2, 1:2), 2, .true.)
  close (10)
  open (10, file='dfstad_line_records.txt', status='replace')
  call records(10, 2, 6, s2, t, 5, x(1:2), sd(1:2), c(1:2, 1:2), 2)
  close (10)
  open (10, file='dfstad_line_console.txt', status='replace')
  call text_block(10, 2, 6, s2, t, 21d0, 21d-12, 5, x(1:2), sd(1:2), c(1:2, 1:2), 2, .false.)
  close (10)

  ! Seven parameters, FJ = [I; 1 1 1 1 1 1 1] on 8 rows, residual sum of
  ! squares 2: the normal matrix I + ones has the inverse I - ones/8, so the
  ! covariances are 2 (I - ones/8) and every correlation is -1/7. Every row
  ! of the matrix takes two lines.
  do j = 1, 7
    x(j) = j
    do i = 1, 7
      c(i, j) = -2d0/8
    end do
    c(j, j) = 2*(1 - 1d0/8)
    sd(j) = sqrt(c(j, j))
  end do
  do j = 1, 7
    do i = 1, j - 1
      c(i, j) = -1d0/7
    end do
  end do
  open (10, file='dfstad_ones7_text.txt', status='replace')
  call text_block(10, 7, 8, 2d0, dble(3.078), 2d0, 2d-12, 20, x, sd, c, 7, .true.)
  close (10)

  ! Significance analysis of three parameters at x = (0.5, -1000, 0.2) from
  ! 5 observations with residuals (1, -1, 1, -1, 0)/4 (sum of squares 1/4, so
  ! the scale of the normal matrix is 1/8). Scaled by max(|x|, 1), the
  ! Jacobian columns are g1 = 5 (1,1,1,1,0), g2 = 10 (1,1,0,0,0) (the column
  ! of FJ is g2/1000) and g3 = (0,0,0,0,1)/4, orthogonal to both.
  ! Pass 1: the normal matrix is blockdiag([[100,100],[100,200]], 1/16), its
  ! smallest scaled eigenvalue (1/16)*8 = 1/2 belongs to e3: parameter 3 goes.
  ! Pass 2: the block's eigenvalues are 150 -+ 50 sqrt(5); the smallest,
  ! scaled, is above 1/0.1**2 = 100, with eigenvector ~ (100, lambda - 100).
  ! The inverse of the block is [[2,-1],[-1,1]]/100: correlation -1/sqrt(2).
  xa(1:3) = (/0.5d0, -1000d0, 0.2d0/)
  prio(1:3) = (/2, 2, 1/)
  s2 = 0.25d0/2                          ! error variance of pass 1
  rsdini = sqrt(s2*16)                   ! parameter 3
  lam(1) = 8*(150 - 50*sqrt(5d0))        ! smallest eigenvalue of pass 2
  lam(2) = 100/sqrt(100**2 + (lam(1)/8 - 100)**2)   ! largest eigenvector component
  s2 = 0.25d0/3                          ! error variance of pass 2
  rsdfin = sqrt(s2*0.02d0)
  cov_ab = -1/sqrt(2d0)
  open (10, file='analysis_his.txt', status='replace')
  do i = 1, 3
    write (10, '(A)') ''
  end do
  write (10, '(3X,A)') '* Eigenvalue/-vector analysis:'
  write (10, '(A)') ''
  write (10, '(7X,A,5X,A,2X,A)') 'Eigenvalue', 'Eigenvector', 'Eliminated'
  write (10, '(3X,44(''-''))')
  write (10, '(3X,G16.4,G14.4,I7)') 0.5d0, 1d0, 3
  write (10, '(3X,G16.4,G14.4,I7)') lam(1), lam(2), 1
  write (10, '(3X,A,A,G8.3,A)') '*** STOP: Lower bound for covariances reached: ', '1/SQRT(LAMBDA_min) =', &
    sqrt(1/lam(1)), '!'
  do i = 1, 3
    write (10, '(A)') ''
  end do
  write (10, '(3X,A)') '* Significance parameters:'
  write (10, '(A)') ''
  write (10, '(5X,A,2G12.4)') 'Initial/final maximum relative StdDev: ', rsdini, rsdfin
  write (10, '(5X,A,2G12.4)') 'Initial/final maximum correlations:    ', -cov_ab, -cov_ab
  do i = 1, 3
    write (10, '(A)') ''
  end do
  write (10, '(3X,A)') '* Status of parameter values:'
  write (10, '(A)') ''
  write (10, '(5X,A,4X,A,3X,A)') 'Number', 'Priority', 'Parameter value'
  write (10, '(3X,42(''-''))')
  do j = 1, 3
    write (10, '(1X,I7,I11,3X,D18.8)') j, prio(j), xa(j)
  end do
  ! The final analysis of parameters 1 and 2: scaled Jacobian, unscaled values.
  c(1, 1) = s2*0.02d0
  c(2, 2) = s2*0.01d0
  c(2, 1) = -s2*0.01d0
  c(1, 2) = cov_ab
  x(1:2) = xa(1:2)
  sd(1:2) = (/sqrt(c(1, 1)), sqrt(c(2, 2))/)
  call text_block(10, 2, 5, s2, dble(2.353), 20d0, 20d-12, 10, x(1:2), sd(1:2), c(1:2, 1:2), 2, .true.)
  close (10)

  open (10, file='analysis_sta.txt', status='replace')
  write (10, '(I8)') -1
  write (10, '(1X,G19.4)') -cov_ab, -cov_ab, rsdini, rsdfin
  do j = 1, 3
    write (10, '(I8,G20.4)') prio(j), xa(j)
  end do
  close (10)

  open (10, file='analysis_pfx.txt', status='replace')
  write (10, '(3X,A8,1X,4I5,4D12.5)') 'PROBID  ', -1, 0, 3, 2, rsdini, rsdfin, -cov_ab, -cov_ab
  close (10)
end program
