select len('ab  ')
