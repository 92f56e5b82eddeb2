
execute block as
begin
  rdb$set_context('USER_SESSION', 'MODFACTURA_GRABANDO', null);
end
