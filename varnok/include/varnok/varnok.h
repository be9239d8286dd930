// Everything of libvarnok.
#ifndef VARNOK_VARNOK_H
#define VARNOK_VARNOK_H

#include <varnok/SEL_ChangeListener.h>
#include <varnok/SEL_EnabledState.h>
#include <varnok/SEL_ExpressionFE.h>
#include <varnok/SEL_FilterElement.h>
#include <varnok/SEL_FilterGroup.h>
#include <varnok/SEL_FilterInspector.h>
#include <varnok/SEL_FilterItem.h>
#include <varnok/SEL_FilterList.h>
#include <varnok/SEL_ObjectClassFE.h>
#include <varnok/SEL_PickCheck.h>
#include <varnok/SEL_PickView.h>
#include <varnok/version.h>

#endif  // VARNOK_VARNOK_H
