#include "service/service_test_fixture.hpp"
