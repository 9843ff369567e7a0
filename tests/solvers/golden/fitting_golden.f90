! Writes the expected final reports of the four data-fitting front ends for
! a run stopped at its start point (every value known), with the layouts
! written out as Fortran formats.
program fitting_golden
  implicit none
  double precision :: f(5), x(2), g(1), u(5), res
  integer :: i
  f = (/ -0.25d0, 0.5d0, -1.0d0, 2.5d0, -1.25d0 /)
  x = (/ 0.5d0, 0.25d0 /)
  g = (/ 0.25d0 /)
  u = 0.0d0

  open (10, file='leskar_report.txt', status='replace')
  call header(10, 'LESKAR')
  write (10, '(8X,A,I4)') '*** ERROR (LESKAR):            IFAIL = ', 1
  write (10, '(A)') ''
  res = sum(f**2)
  write (10, '(8X,A,D16.8)') 'Sum of squared functions:      RES(X) =', res
  call block(10, 'Function values:               F(X) =', f, 5)
  call block(10, 'Solution:                      X =', x, 2)
  call block(10, 'Constraint values:             G(X) =', g, 1)
  call block(10, 'Multiplier values:             U =', u, 1)
  call counts(10)
  close (10)

  open (10, file='morla1_report.txt', status='replace')
  call header(10, 'MORLA1')
  write (10, '(8X,A,I4)') '*** ERROR (MORLA1):             IFAIL = ', 1
  call block(10, 'Function values:               F(X) =', f, 5)
  call block(10, 'Solution:                      X =', x, 2)
  call block(10, 'Multiplier values:             U =', u, 5)
  call block(10, 'Constraint values:             G(X) =', g, 1)
  call counts(10)
  close (10)

  open (10, file='tefrin_report.txt', status='replace')
  call header(10, 'TEFRIN')
  write (10, '(8X,A,I4)') '*** ERROR (TEFRIN):            IFAIL = ', 1
  write (10, '(8X,A,D16.8)') 'Maximum function value:        RES   =', 2.5d0
  call block(10, 'Function values:               F(X) =', f, 5)
  call block(10, 'Solution:                      X =', x, 2)
  call block(10, 'Multiplier values:             U =', u, 5)
  call block(10, 'Constraint values:             G(X) =', g, 1)
  call counts(10)
  close (10)

  open (10, file='gostex_report.txt', status='replace')
  call header(10, 'GOSTEX')
  write (10, '(8X,A,I4)') '*** ERROR (GOSTEX):            IFAIL  = ', 1
  write (10, '(8X,A,I6)') 'Number of observations:        L      = ', 5
  res = 0.5d0 * sum(f**2)
  write (10, '(8X,A,D16.8)') 'Residual:                      RES(X) =', res
  call block(10, 'Approximation of solution:     X =', x, 2)
  call block(10, 'Approximation of multipliers:  U =', u, 5)
  call block(10, 'Constraint values:             G(X) =', g, 1)
  call counts(10)
  close (10)

contains

  subroutine header(unit, name)
    integer, intent(in) :: unit
    character(*), intent(in) :: name
    write (unit, '(/,/,5X,A,A,A,/)') ' --- Final Convergence Analysis of ', name, ' ---'
  end subroutine

  subroutine block(unit, heading, v, n)
    integer, intent(in) :: unit, n
    character(*), intent(in) :: heading
    double precision, intent(in) :: v(n)
    write (unit, '(8X,A)') heading
    write (unit, '(9X,4D16.8)') (v(i), i = 1, n)
  end subroutine

  subroutine counts(unit)
    integer, intent(in) :: unit
    write (unit, '(8X,A,I4)') 'Number of function calls:      NFUNC =', 1
    write (unit, '(8X,A,I4,/,/,/,/)') 'Number of derivative calls:    NGRAD =', 1
  end subroutine

end program fitting_golden
